// The V9958's block commands as a movie stream uses them: HMMM copies a rectangle of bytes,
// HMMV fills one with a byte, YMMM moves lines up or down; their registers, the VRAM that each
// touches, what it does to VRAM and how long it runs beside the stream.
//
// In screen 8 and screen 12 the command engine sees the 128 KiB of VRAM as a bitmap 256 bytes
// wide and 512 lines high: the byte at (x, y) is VRAM address y * 256 + x, so page 0 is lines
// 0 to 255 and page 1 lines 256 to 511. A command takes its parameters from registers 32 to
// 45 and starts when register 46 is written. The stream writes all 15 of them through the
// indirect port 0x9B after setting register 17 to 32 (auto-increment on), and sets register
// 17 back to 0x82 (register 2, no auto-increment) so that the page flip reaches register 2.
//
// The engine and the Z80 share the chip's VRAM access slots, so a command's time depends on
// the display, the sprites and the Z80's own VRAM accesses, and those on how fast the
// machine's VDP wait lets the Z80 write. The time given here is a bound: never shorter than
// the command takes with the sprites off, at any moment of the field, beside a Z80 writing
// VRAM as fast as the stream's items can on that machine, in openMSX with "cmdtiming real"
// (which follows its team's measurements of real chips) and in a model of the engine with
// the steps measured on real chips in 2026 (tools/command_timing). The encoder waits that
// long before it touches what the command reads or writes, and before the next command or
// the page flip; qvnplay judges by the same bound, for the machine that it plays as.
#pragma once

#include <array>
#include <cstdint>

#include "vdp/sprite_switch.h"

enum class BlockCommandKind : uint8_t { Hmmm, Hmmv, Ymmm };

/// The command byte (register 46) of each kind, with no logical operation.
constexpr uint8_t kHmmmCommand = 0xD0;
constexpr uint8_t kHmmvCommand = 0xC0;
constexpr uint8_t kYmmmCommand = 0xE0;

/// Registers 32 (SX low) to 46 (CMD) hold a command.
constexpr int kFirstCommandRegister = 32;
constexpr int kCommandRegisterCount = 15;
constexpr int kCommandByteRegister = kFirstCommandRegister + kCommandRegisterCount - 1;  // 46

/// The bitmap that the engine addresses in screen 8 and 12.
constexpr int kBitmapWidth = 256;
constexpr int kBitmapLines = 512;
/// Lines of page 1 start here.
constexpr int kPage1FirstLine = 256;

/// Register 45 (ARG): DIX, x counts down; DIY, y counts down.
constexpr uint8_t kArgumentLeftward = 0x04;
constexpr uint8_t kArgumentUpward = 0x08;

struct BlockCommand {
  BlockCommandKind kind = BlockCommandKind::Hmmm;
  /// Source corner (HMMM; YMMM reads line sy on, in column dx).
  int sx = 0;
  int sy = 0;
  /// Destination corner: the first byte that the command writes.
  int dx = 0;
  int dy = 0;
  /// Bytes per line and lines (YMMM takes its width from dx to the edge it runs to).
  int nx = 1;
  int ny = 1;
  /// The byte that HMMV fills with.
  uint8_t colour = 0;
  /// DIX and DIY: the command runs leftward from the corner, or upward.
  bool leftward = false;
  bool upward = false;
};

/// A rectangle of the bitmap, in bytes and lines.
struct BitmapRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

using CommandRegisters = std::array<uint8_t, kCommandRegisterCount>;

/// The values of registers 32 to 46 that run command.
CommandRegisters commandRegisterValues(const BlockCommand& command);

enum class CommandReading : uint8_t {
  Runnable,
  /// A command byte other than HMMM, HMMV or YMMM (with no logical operation).
  UnknownCommand,
  /// A rectangle that does not lie inside the 256 × 512 bitmap (an NX or NY of 0 included,
  /// which the chip takes as its largest count).
  OutsideVram,
};

/// Reads the command that registers 32 to 46 hold.
CommandReading readBlockCommand(const CommandRegisters& registers, BlockCommand& command);

/// The bytes that the command writes, and those that it reads (none for HMMV).
BitmapRect commandDestination(const BlockCommand& command);
BitmapRect commandSource(const BlockCommand& command);

/// True when VRAM address (0 to 0x1FFFF) lies in the rectangle.
bool rectHoldsAddress(const BitmapRect& rect, uint32_t address);

/// True when the two rectangles share a byte.
bool rectsOverlap(const BitmapRect& a, const BitmapRect& b);

/// The command's work on vram (128 KiB), byte by byte in the order the engine goes, so that
/// a copy whose rectangles overlap gives what the chip gives. The command must be runnable.
void runBlockCommand(const BlockCommand& command, uint8_t* vram);

/// T-states from the end of the OUT that writes register 46 until the command has surely
/// ended, whatever the Z80 does beside it (sprites off), on a machine whose VDP ports take
/// vdp_wait wait states: 1 with an MSX-ENGINE, 0 without one, where the Z80 can write VRAM
/// more often and so holds the engine off longer.
int64_t blockCommandTStates(const BlockCommand& command, int vdp_wait);
