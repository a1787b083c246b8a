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
// a T-state.
//
// First fitted in openMSX 18 (cmdtiming real; screen 8 and screen 12 alike, display on,
// sprites off, 60 Hz, a T9769C machine; bench/command_timing.sh) over 32 start points across
// the field, with the Z80 idle, writing VRAM with OUTI every 19 T-states or with OUT (C),E
// every 15: at least 1.02 times every time measured plus 32 T-states (HMMM 23 + lines × (17 +
// bytes × 346/16), 22,711 for a tile of 32 × 32; HMMV 46 + lines × (2 + bytes × 227/16)).
//
// Now fitted the same way to the command engine model of tools/command_timing, which runs the
// steps that openMSX's team measured on real chips in 2026 (starts 100 VDP cycles after the
// command byte for HMMM and YMMM, 112 for HMMV; HMMM's write-to-read step 60, HMMV's 46; 44
// access slots in the line before the display) and gives openMSX 18's own times within 3 %
// when it runs openMSX 18's steps. The model searches 8 start points in every line of the
// field, beside a Z80 idle or writing VRAM as fast as the stream's items can one after
// another, in 6 phases each (`command_bound_check --vdp-wait N --fit`). How fast that is
// depends on the machine's VDP wait, and so does the bound: with an MSX-ENGINE (wait 1) OUTI
// writes every 19 T-states and OUT (C),E every 15, without one (wait 0) every 18 and 14. A
// start in the line before the display may wait most of that line for a slot, hence the
// larger kStart; the Z80's writes there take slots that the engine waits for.
//
// Without an MSX-ENGINE a tile of 32 × 32 takes up to 25,812 T-states (start in line 261,
// OUT (C),E every 14; 16,823 with the Z80 idle), which the bound of the openMSX fit (22,711)
// fell short of. Bound: HMMM 188 + lines × (28 + bytes × 401/16), HMMV 223 + lines × (1 +
// bytes × 253/16); a tile 26,748, 32 × 20 16,788 (1.036 and 1.034 times the model). Least
// margin: 1.021 times the model over the shapes fitted; 1.034 over every command of the
// bench's "/blit" movies for such a machine (bench/hq_clips.sh's ten clips in screen 12 and
// screen 8, /msx HB-F1XV: 6,889 tiles of 32 × 32 and 32 × 20), 1.131 beside the VRAM writes
// that their own streams make (`command_bound_check --own-writes`).
//
// With an MSX-ENGINE a tile takes up to 24,114 T-states (start in line 260, OUTI every 19,
// which slows it more than OUT (C),E every 15: 23,618). Bound: HMMM 191 + lines × (26 + bytes
// × 372/16), HMMV 219 + lines × (2 + bytes × 236/16); a tile 24,831, 32 × 20 15,591 (1.030
// and 1.031 times the model), 7 % less than without one; still 1.14 times openMSX 18's
// longest measured tile. Least margin: 1.021 times the model over the shapes fitted; 1.030
// over every command of the bench's "/blit" movies for it (7,853 tiles of 32 × 32), 1.074
// beside the writes of their own streams. Writes that mix OUTI and OUT (C),E, held over a
// whole command, can slow a tile in the model more than either steady rate; the streams'
// own writes, which mix them as they come, stay below the bound at both waits.
//
// A movie made for one wait and played on a machine of the other keeps neither its samples'
// time nor, without an MSX-ENGINE, its copies' bound. YMMM is given HMMM's bound, above the
// model's YMMM at every shape fitted and at both waits (1.043 at the least).
struct CommandCost {
  int64_t start;
  int64_t line;
  int64_t byte_sixteenths;
};
constexpr int kSixteenths = 16;
struct CommandCosts {
  CommandCost hmmm;
  CommandCost hmmv;
};
constexpr int kWaitWithoutEngine = 0;
constexpr CommandCosts kCostsWithEngine = {{191, 26, 372}, {219, 2, 236}};
constexpr CommandCosts kCostsWithoutEngine = {{188, 28, 401}, {223, 1, 253}};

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

int64_t blockCommandTStates(const BlockCommand& command, int vdp_wait) {
  const CommandCosts& costs = vdp_wait == kWaitWithoutEngine ? kCostsWithoutEngine
                                                             : kCostsWithEngine;
  const CommandCost& cost = command.kind == BlockCommandKind::Hmmv ? costs.hmmv : costs.hmmm;
  const int64_t bytes_per_line = commandWidth(command);
  const int64_t lines = command.ny;
  return cost.start + lines * cost.line +
         (lines * bytes_per_line * cost.byte_sixteenths + kSixteenths - 1) / kSixteenths;
}
