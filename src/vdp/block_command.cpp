#include "vdp/block_command.h"


namespace {

// Register offsets from register 32.
constexpr int kSxLow = 0;
constexpr int kSxHigh = 1;
constexpr int kSyLow = 2;
constexpr int kSyHigh = 3;
constexpr int kDxLow = 4;
constexpr int kDxHigh = 5;
constexpr int kDyLow = 6;
constexpr int kDyHigh = 7;
constexpr int kNxLow = 8;
constexpr int kNxHigh = 9;
constexpr int kNyLow = 10;
constexpr int kNyHigh = 11;
constexpr int kColour = 12;
constexpr int kArgument = 13;
constexpr int kCommandByte = 14;

// X counts are 9 bits and Y counts 10; a count of 0 is the largest the bits hold plus one.
constexpr int kXBitsMask = 0x1FF;
constexpr int kYBitsMask = 0x3FF;
constexpr int kXCountZero = 512;
constexpr int kYCountZero = 1024;

// The time bound: kStart + lines * (kLine + bytes * kByte), the byte cost in sixteenths of
// a T-state. Fitted in openMSX 18 (cmdtiming real; screen 8 and screen 12 alike, display on,
// sprites off, 60 Hz, a T9769C machine) over 32 start points across the field, with the Z80
// idle, writing VRAM with OUTI every 19 T-states or with OUT (C),E every 15, so that the
// bound is at least 1.02 times every time measured plus 32 T-states. The Z80's writes slow
// a copy by up to a third (HMMM 32 x 32: 17,014 T-states at most with the Z80 idle, 21,744
// beside it; the bound 22,711). YMMM was timed with the Z80 idle only (70.8 bytes per 1000
// T-states against HMMM's 62.1); the Z80 slows it by no more than it slows HMMM, so it is
// given HMMM's bound.
struct CommandCost {
  int64_t start;
  int64_t line;
  int64_t byte_sixteenths;
};
constexpr int kSixteenths = 16;
constexpr CommandCost kHmmmCost = {23, 17, 346};
constexpr CommandCost kHmmvCost = {46, 2, 227};
constexpr CommandCost kYmmmCost = kHmmmCost;

int lowHigh(const CommandRegisters& r, int low, int high, int mask) {
  return (r[low] | (r[high] << 8)) & mask;
}

uint8_t lowByte(int value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t highByte(int value) { return static_cast<uint8_t>(value >> 8); }

// The span from corner over count bytes or lines, going down when backward.
int spanStart(int corner, int count, bool backward) { return backward ? corner - count + 1 : corner; }

bool spanInside(int corner, int count, bool backward, int limit) {
  const int first = spanStart(corner, count, backward);
  return first >= 0 && first + count <= limit;
}

int ymmmWidth(const BlockCommand& command) {
  return command.leftward ? command.dx + 1 : kBitmapWidth - command.dx;
}

int commandWidth(const BlockCommand& command) {
  return command.kind == BlockCommandKind::Ymmm ? ymmmWidth(command) : command.nx;
}

BitmapRect rectFrom(int x, int y, const BlockCommand& command) {
  const int width = commandWidth(command);
  return {spanStart(x, width, command.leftward), spanStart(y, command.ny, command.upward), width,
          command.ny};
}

}  // namespace

CommandRegisters commandRegisterValues(const BlockCommand& command) {
  CommandRegisters r{};
  r[kSxLow] = lowByte(command.sx);
  r[kSxHigh] = highByte(command.sx);
  r[kSyLow] = lowByte(command.sy);
  r[kSyHigh] = highByte(command.sy);
  r[kDxLow] = lowByte(command.dx);
  r[kDxHigh] = highByte(command.dx);
  r[kDyLow] = lowByte(command.dy);
  r[kDyHigh] = highByte(command.dy);
  r[kNxLow] = lowByte(command.nx);
  r[kNxHigh] = highByte(command.nx);
  r[kNyLow] = lowByte(command.ny);
  r[kNyHigh] = highByte(command.ny);
  r[kColour] = command.colour;
  r[kArgument] = static_cast<uint8_t>((command.leftward ? kArgumentLeftward : 0) |
                                      (command.upward ? kArgumentUpward : 0));
  switch (command.kind) {
    case BlockCommandKind::Hmmm: r[kCommandByte] = kHmmmCommand; break;
    case BlockCommandKind::Hmmv: r[kCommandByte] = kHmmvCommand; break;
    case BlockCommandKind::Ymmm: r[kCommandByte] = kYmmmCommand; break;
  }
  return r;
}

CommandReading readBlockCommand(const CommandRegisters& r, BlockCommand& command) {
  command = BlockCommand{};
  switch (r[kCommandByte]) {
    case kHmmmCommand: command.kind = BlockCommandKind::Hmmm; break;
    case kHmmvCommand: command.kind = BlockCommandKind::Hmmv; break;
    case kYmmmCommand: command.kind = BlockCommandKind::Ymmm; break;
    default: return CommandReading::UnknownCommand;
  }
  command.sx = lowHigh(r, kSxLow, kSxHigh, kXBitsMask);
  command.sy = lowHigh(r, kSyLow, kSyHigh, kYBitsMask);
  command.dx = lowHigh(r, kDxLow, kDxHigh, kXBitsMask);
  command.dy = lowHigh(r, kDyLow, kDyHigh, kYBitsMask);
  const int nx = lowHigh(r, kNxLow, kNxHigh, kXBitsMask);
  const int ny = lowHigh(r, kNyLow, kNyHigh, kYBitsMask);
  command.nx = nx == 0 ? kXCountZero : nx;
  command.ny = ny == 0 ? kYCountZero : ny;
  command.colour = r[kColour];
  command.leftward = (r[kArgument] & kArgumentLeftward) != 0;
  command.upward = (r[kArgument] & kArgumentUpward) != 0;
  // YMMM's width runs to the edge, so only its corner can lie outside.
  const bool columns_inside =
      command.kind == BlockCommandKind::Ymmm
          ? command.dx < kBitmapWidth
          : spanInside(command.dx, command.nx, command.leftward, kBitmapWidth) &&
                (command.kind == BlockCommandKind::Hmmv ||
                 spanInside(command.sx, command.nx, command.leftward, kBitmapWidth));
  const bool lines_inside =
      spanInside(command.dy, command.ny, command.upward, kBitmapLines) &&
      (command.kind == BlockCommandKind::Hmmv ||
       spanInside(command.sy, command.ny, command.upward, kBitmapLines));
  return columns_inside && lines_inside ? CommandReading::Runnable : CommandReading::OutsideVram;
}

BitmapRect commandDestination(const BlockCommand& command) {
  return rectFrom(command.dx, command.dy, command);
}

BitmapRect commandSource(const BlockCommand& command) {
  switch (command.kind) {
    case BlockCommandKind::Hmmm: return rectFrom(command.sx, command.sy, command);
    case BlockCommandKind::Ymmm: return rectFrom(command.dx, command.sy, command);
    case BlockCommandKind::Hmmv: break;
  }
  return {};
}

bool rectHoldsAddress(const BitmapRect& rect, uint32_t address) {
  const int x = static_cast<int>(address % kBitmapWidth);
  const int y = static_cast<int>(address / kBitmapWidth);
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

bool rectsOverlap(const BitmapRect& a, const BitmapRect& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
         b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void runBlockCommand(const BlockCommand& command, uint8_t* vram) {
  const int width = commandWidth(command);
  const int step_x = command.leftward ? -1 : 1;
  const int step_y = command.upward ? -1 : 1;
  const int source_x = command.kind == BlockCommandKind::Hmmm ? command.sx : command.dx;
  for (int line = 0; line < command.ny; ++line) {
    const int to_row = (command.dy + step_y * line) * kBitmapWidth;
    const int from_row = (command.sy + step_y * line) * kBitmapWidth;
    for (int i = 0; i < width; ++i) {
      const int to = to_row + command.dx + step_x * i;
      vram[to] = command.kind == BlockCommandKind::Hmmv ? command.colour
                                                        : vram[from_row + source_x + step_x * i];
    }
  }
}

int64_t blockCommandTStates(const BlockCommand& command) {
  const CommandCost& cost = command.kind == BlockCommandKind::Hmmm   ? kHmmmCost
                            : command.kind == BlockCommandKind::Hmmv ? kHmmvCost
                                                                     : kYmmmCost;
  const int64_t bytes_per_line = commandWidth(command);
  const int64_t lines = command.ny;
  return cost.start + lines * cost.line +
         (lines * bytes_per_line * cost.byte_sixteenths + kSixteenths - 1) / kSixteenths;
}
