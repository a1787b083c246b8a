// The ways in which a movie can break the player contract, and the log that collects them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class BreachKind : uint8_t {
  /// An instruction that a movie stream never holds; the player stops there.
  UnknownInstruction,
  /// A page flip whose value is neither 0x1F (page 0) nor 0x3F (page 1).
  BadPageFlip,
  /// An OUT to a port other than 0x98, 0x99, 0x9B and 0xA4.
  ForbiddenPort,
  /// A VRAM write into the picture of the page being shown, by the Z80 or by a block
  /// command (one for each command, at the first address of the picture that it writes).
  ShownPageWrite,
  /// A jump to 0x9400 or 0x9500 that is not a tail at bytes 508 to 511 of its sector.
  MisplacedTail,
  /// A read beyond the last byte of the file; the player stops there.
  ReadPastEnd,
  /// A read outside the cartridge window where the stream's bytes are expected, or code run
  /// outside it; the player stops at the latter.
  OutsideWindow,
  /// The file does not end with JP 0x9003.
  NoFinalJump,
  /// JP 0x9003 before the last bytes of the file.
  EarlyMovieEnd,
  /// A header set-up routine that is neither the screen 12 routine nor RET.
  UnknownSetupRoutine,
  /// More steps than the bytes read allow (each instruction reads at least one); the
  /// player stops there.
  RunawayStream,
  /// A block command byte other than HMMM, HMMV or YMMM with no logical operation; the
  /// command is not run.
  UnknownBlockCommand,
  /// A block command whose rectangle lies outside the 256 x 512 bitmap (an NX or NY of 0
  /// included); the command is not run.
  CommandOutsideVram,
  /// A block command started with the sprites on (register 8's bit 1 clear), where its time
  /// has no bound.
  CommandWithSprites,
  /// A write to one of registers 32 to 46 while a block command runs (a command started
  /// over a running one included).
  CommandRegisterWhileBusy,
  /// A VRAM write through port 0x98 into what a running block command reads or writes.
  VramWriteWhileBusy,
  /// A page flip, a frame end or the movie end before a block command has surely ended.
  UnfinishedCommand,
  /// Register 17 other than 0x82 (port 0x9B at register 2) at a frame end or the movie end.
  IndirectNotAtPage,
  /// A page flip that lands in one of the picture's lines of the VDP's field: the new page
  /// shows from there down in the picture being drawn, a tear.
  FlipInPicture,
};

struct Breach {
  BreachKind kind;
  /// T-states since the first byte of the stream.
  int64_t time;
  /// File offset of the instruction or byte concerned.
  int64_t offset;
  /// What was found: the opcode bytes, the port, the VRAM address, the register or the
  /// value (for UnfinishedCommand the event in bits 31-24 and the T-states left below; for
  /// IndirectNotAtPage the routine in bits 23-8 and register 17 below).
  uint32_t detail;
};

/// UnfinishedCommand's detail: the event in bits 31-24 (the port of the flip, or the high
/// byte of the routine's address), the T-states left until the command's end below.
constexpr uint32_t kFlipEvent = 0x9B;
constexpr uint32_t kFrameEndEvent = 0x96;
constexpr uint32_t kMovieEndEvent = 0x90;
constexpr int kEventShift = 24;

/// The first breaches in full, and how many there were of each kind.
constexpr int kListedBreaches = 200;
constexpr int kBreachKinds = 19;

struct BreachLog {
  std::array<Breach, kListedBreaches> listed;
  int listed_count = 0;
  int64_t total = 0;
  std::array<int64_t, kBreachKinds> per_kind{};
};

/// Records one breach; only the first kListedBreaches are kept in full.
inline void noteBreach(BreachLog& log, BreachKind kind, int64_t time, int64_t offset,
                       uint32_t detail) {
  if (log.listed_count < kListedBreaches)
    log.listed[log.listed_count++] = Breach{kind, time, offset, detail};
  ++log.total;
  ++log.per_kind[static_cast<int>(kind)];
}

/// One line of text for a breach, without a line feed.
std::string describeBreach(const Breach& breach);
