/*
 * Tests block commands as register values, as rectangles of the bitmap, as bytes moved in a VRAM
 * buffer and as a time bound. Each test builds its commands with hmmm() and changes kind, colour
 * or direction afterwards. The register tests encode a command and read it back, so both
 * directions are checked together, and the reading tells an unknown command byte from a rectangle
 * outside VRAM. No state passes between tests: the one that runs commands has its own buffer.
 */
#include "vdp/block_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One byte for each place in the bitmap, with (x, y) at y * kBitmapWidth + x.
constexpr int kVramBytes = kBitmapWidth * kBitmapLines;

// Colour and directions keep BlockCommand's defaults, which the tests below rely on to run
// rightward and downward.
BlockCommand hmmm(int sx, int sy, int dx, int dy, int nx, int ny) {
  BlockCommand c;
  c.kind = BlockCommandKind::Hmmm;
  c.sx = sx;
  c.sy = sy;
  c.dx = dx;
  c.dy = dy;
  c.nx = nx;
  c.ny = ny;
  return c;
}

void expectSameCommand(const BlockCommand& a, const BlockCommand& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.sx, b.sx);
  EXPECT_EQ(a.sy, b.sy);
  EXPECT_EQ(a.dx, b.dx);
  EXPECT_EQ(a.dy, b.dy);
  EXPECT_EQ(a.nx, b.nx);
  EXPECT_EQ(a.ny, b.ny);
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_EQ(a.leftward, b.leftward);
  EXPECT_EQ(a.upward, b.upward);
}

void expectRect(const BitmapRect& rect, int x, int y, int width, int height) {
  EXPECT_EQ(rect.x, x);
  EXPECT_EQ(rect.y, y);
  EXPECT_EQ(rect.width, width);
  EXPECT_EQ(rect.height, height);
}

TEST(BlockCommand, RegisterValuesReadBackAsTheCommandOfEachKind) {
  BlockCommand copy = hmmm(255, 511, 252, 300, 253, 256);
  copy.leftward = true;
  copy.upward = true;
  BlockCommand fill = hmmm(0, 0, 16, 300, 240, 212);
  fill.kind = BlockCommandKind::Hmmv;
  fill.colour = 0xA5;
  fill.upward = true;
  BlockCommand move = hmmm(0, 400, 128, 10, 1, 100);
  move.kind = BlockCommandKind::Ymmm;
  const BlockCommand kCases[] = {copy, fill, move};
  const uint8_t kCommandBytes[] = {kHmmmCommand, kHmmvCommand, kYmmmCommand};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CommandRegisters registers = commandRegisterValues(kCases[i]);
    EXPECT_EQ(registers[kCommandRegisterCount - 1], kCommandBytes[i]);
    BlockCommand read;
    EXPECT_EQ(readBlockCommand(registers, read), CommandReading::Runnable);
    expectSameCommand(read, kCases[i]);
  }
}

TEST(BlockCommand, RectanglesRunLeftwardAndUpwardFromTheirCorners) {
  BlockCommand copy = hmmm(100, 50, 20, 300, 10, 5);
  expectRect(commandSource(copy), 100, 50, 10, 5);
  expectRect(commandDestination(copy), 20, 300, 10, 5);
  copy.leftward = true;
  copy.upward = true;
  // The corner given is now the right and bottom one, and it is part of the rectangle: 100 - 10 +
  // 1 = 91 and 50 - 5 + 1 = 46.
  expectRect(commandSource(copy), 91, 46, 10, 5);
  expectRect(commandDestination(copy), 11, 296, 10, 5);

  // YMMM runs from column dx to the edge that it goes to, on both its line ranges.
  BlockCommand move = hmmm(0, 40, 200, 300, 1, 8);
  // NX is 1 here but has no say in the width: rightward from column 200 there are 256 - 200 = 56
  // bytes, leftward columns 0 to 200 make 201.
  move.kind = BlockCommandKind::Ymmm;
  expectRect(commandSource(move), 200, 40, 56, 8);
  expectRect(commandDestination(move), 200, 300, 56, 8);
  move.leftward = true;
  expectRect(commandSource(move), 0, 40, 201, 8);
  expectRect(commandDestination(move), 0, 300, 201, 8);

  BlockCommand fill = copy;
  fill.kind = BlockCommandKind::Hmmv;
  EXPECT_EQ(commandSource(fill).width, 0);
  EXPECT_FALSE(rectsOverlap(commandSource(fill), commandDestination(fill)));
  EXPECT_TRUE(rectHoldsAddress(commandDestination(fill), 296 * kBitmapWidth + 11));
  EXPECT_FALSE(rectHoldsAddress(commandDestination(fill), 296 * kBitmapWidth + 21));
}

TEST(BlockCommand, OverlappingCopiesGoByteByByteInTheEnginesOrder) {
  std::vector<uint8_t> vram(kVramBytes, 0);
  auto line = [&](int y) { return vram.begin() + y * kBitmapWidth; };
  for (int x = 0; x < 10; ++x) line(0)[x] = static_cast<uint8_t>(x + 1);
  // Rightward onto itself two bytes on: each byte read has just been written.
  runBlockCommand(hmmm(0, 0, 2, 0, 8, 1), vram.data());
  // Byte 4 reads byte 2, which already holds the 1 from byte 0, so the first pair repeats. A copy
  // that behaved like memmove would give 1 to 8 after the pair and fail here.
  EXPECT_EQ(std::vector<uint8_t>(line(0), line(0) + 10),
            (std::vector<uint8_t>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));

  for (int x = 0; x < 10; ++x) line(1)[x] = static_cast<uint8_t>(x + 1);
  // Leftward from the right ends, the same overlap shifts the bytes whole.
  BlockCommand leftward = hmmm(7, 1, 9, 1, 8, 1);
  // Byte 7 goes to 9 first and byte 0 to 2 last, so each source byte is read before it is
  // overwritten.
  leftward.leftward = true;
  runBlockCommand(leftward, vram.data());
  EXPECT_EQ(std::vector<uint8_t>(line(1), line(1) + 10),
            (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6, 7, 8}));

  // YMMM one line down over three lines, downward: the first line fills all four.
  for (int y = 10; y < 14; ++y) line(y)[250] = static_cast<uint8_t>(y);
  BlockCommand move = hmmm(0, 10, 250, 11, 1, 3);
  move.kind = BlockCommandKind::Ymmm;
  runBlockCommand(move, vram.data());
  for (int y = 10; y < 14; ++y) EXPECT_EQ(line(y)[250], 10) << y;
  // The column left of dx stays untouched.
  EXPECT_EQ(line(11)[249], 0);

  BlockCommand fill = hmmm(0, 0, 254, 511, 2, 1);
  fill.kind = BlockCommandKind::Hmmv;
  fill.colour = 0x77;
  runBlockCommand(fill, vram.data());
  EXPECT_EQ(vram[kVramBytes - 1], 0x77);
  EXPECT_EQ(vram[kVramBytes - 2], 0x77);
  EXPECT_EQ(vram[kVramBytes - 3], 0x00);
}

TEST(BlockCommand, RectanglesPastTheBitmapAreNotRunnable) {
  BlockCommand fill = hmmm(0, 1000, 0, 0, 256, 512);
  fill.kind = BlockCommandKind::Hmmv;
  BlockCommand move_right = hmmm(0, 0, 255, 0, 1, 1);
  move_right.kind = BlockCommandKind::Ymmm;
  BlockCommand move_past = move_right;
  // Column 256 has to survive the registers: cut to eight bits it would come back as column 0 and
  // be runnable.
  move_past.dx = 256;
  // Only the destination is outside: the source covers columns 11 to 20, but ten bytes leftward
  // from 5 end at column -4.
  BlockCommand leftward = hmmm(20, 0, 5, 0, 10, 1);
  leftward.leftward = true;
  BlockCommand upward = hmmm(0, 3, 0, 100, 1, 5);
  upward.upward = true;
  struct Case {
    const char* name;
    BlockCommand command;
    CommandReading reading;
  } const kCases[] = {
      {"whole bitmap fill (HMMV reads no source)", fill, CommandReading::Runnable},
      {"YMMM of the last column", move_right, CommandReading::Runnable},
      {"the last line", hmmm(0, 511, 0, 511, 256, 1), CommandReading::Runnable},
      {"destination past the right edge", hmmm(0, 0, 250, 0, 10, 1), CommandReading::OutsideVram},
      {"source past the right edge", hmmm(250, 0, 0, 0, 10, 1), CommandReading::OutsideVram},
      {"leftward past the left edge", leftward, CommandReading::OutsideVram},
      {"upward past line 0", upward, CommandReading::OutsideVram},
      {"NX of 0", hmmm(0, 0, 0, 0, 0, 1), CommandReading::OutsideVram},
      {"NY of 0", hmmm(0, 0, 0, 0, 1, 0), CommandReading::OutsideVram},
      {"destination past line 511", hmmm(0, 0, 0, 510, 1, 3), CommandReading::OutsideVram},
      {"source line past 511", hmmm(0, 600, 0, 0, 1, 1), CommandReading::OutsideVram},
      {"YMMM column past 255", move_past, CommandReading::OutsideVram},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BlockCommand read;
    EXPECT_EQ(readBlockCommand(commandRegisterValues(c.command), read), c.reading);
  }
}

TEST(BlockCommand, OtherCommandBytesAreUnknown) {
  struct Case {
    const char* name;
    uint8_t byte;
  } const kCases[] = {
      {"stop", 0x00},       {"POINT", 0x40},       {"PSET", 0x50},   {"SRCH", 0x60},
      {"LINE", 0x70},       {"LMMV", 0x80},        {"LMMM", 0x90},   {"LMCM", 0xA0},
      {"LMMC", 0xB0},       {"HMMC", 0xF0},        {"HMMM with TIMP", 0xD8},
      {"HMMV with XOR", 0xC3}, {"YMMM with a logical operation", 0xE1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The rest of the registers describe a copy that fits the bitmap, so the command byte alone
    // decides the reading. The last three cases have the high four bits of a supported command
    // with low bits set, and would pass if the low bits were ignored.
    CommandRegisters registers = commandRegisterValues(hmmm(0, 0, 0, 256, 8, 8));
    registers[kCommandRegisterCount - 1] = c.byte;
    BlockCommand read;
    EXPECT_EQ(readBlockCommand(registers, read), CommandReading::UnknownCommand);
  }
}

// The bound's constants at each VDP wait, as fitted to the command engine model (three shapes
// give start, line and byte of each kind; YMMM is HMMM's, of its width from DX to the edge).
TEST(BlockCommand, TheBoundAtEachWaitIsTheOneFitted) {
  // HMMM at wait 1 shows how the figures hang together. From 20 to 32 lines of 32 bytes the bound
  // grows by 9240, or 770 a line, which leaves 24831 - 32 * 770 = 191 for the start. The 256 x 8
  // shape then gives 5978 a line, so a byte costs 5208 / 224 = 23.25 and the line itself 26. For 1
  // x 1 that is 191 + 26 + 23.25, rounded up to 241.
  const struct Case {
    BlockCommandKind kind;
    int nx;
    int ny;
    int64_t with_engine;     // VDP wait 1
    int64_t without_engine;  // VDP wait 0
  } kCases[] = {
      {BlockCommandKind::Hmmm, 1, 1, 241, 242},
      {BlockCommandKind::Hmmm, 32, 32, 24831, 26748},
      {BlockCommandKind::Hmmm, 32, 20, 15591, 16788},
      {BlockCommandKind::Hmmm, 256, 8, 48015, 51740},
      {BlockCommandKind::Hmmv, 1, 1, 236, 240},
      {BlockCommandKind::Hmmv, 32, 32, 15387, 16447},
      {BlockCommandKind::Hmmv, 256, 8, 30443, 32615},
      {BlockCommandKind::Ymmm, 32, 32, 24831, 26748},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + ": " + std::to_string(c.nx) +
                 " x " + std::to_string(c.ny));
    BlockCommand command = hmmm(0, 0, 0, 256, c.nx, c.ny);
    command.kind = c.kind;
    // Makes the width to the right edge equal nx: 256 - 32 = 224 leaves 32 bytes, so this case
    // must give the same times as HMMM of 32 x 32.
    if (c.kind == BlockCommandKind::Ymmm) command.dx = kBitmapWidth - c.nx;
    EXPECT_EQ(blockCommandTStates(command, 1), c.with_engine);
    EXPECT_EQ(blockCommandTStates(command, 0), c.without_engine);
  }
}

TEST(BlockCommand, TimeGrowsWithBytesAndLines) {
  for (const int wait : {1, 0}) {
    for (BlockCommandKind kind :
         {BlockCommandKind::Hmmm, BlockCommandKind::Hmmv, BlockCommandKind::Ymmm}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at wait " + std::to_string(wait));
      // With dx at 128, YMMM covers 128 bytes a line here whatever nx says; moving dx to 16 below
      // widens it to 240.
      BlockCommand small = hmmm(0, 0, 128, 256, 4, 4);
      small.kind = kind;
      BlockCommand wider = small;
      wider.nx = 64;
      // YMMM's width is dx to the edge.
      if (kind == BlockCommandKind::Ymmm) wider.dx = 16;
      BlockCommand taller = small;
      taller.ny = 40;
      EXPECT_GT(blockCommandTStates(small, wait), 0);
      // The comparisons are strict, so a bound that ignored the width or the number of lines would
      // fail for that kind and wait.
      EXPECT_GT(blockCommandTStates(wider, wait), blockCommandTStates(small, wait));
      EXPECT_GT(blockCommandTStates(taller, wait), blockCommandTStates(small, wait));
    }
  }
}

}  // namespace
