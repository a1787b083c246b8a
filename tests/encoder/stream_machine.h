// The MSX side of a movie, for the tests: a Z80 (libz80ex) that runs the stream through a
// sequential read window, a VDP that keeps VRAM and the displayed page, the PCM port, and the
// player's routines as the movie file's contract times them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// One byte sent to the PCM port.
struct SampleOut {
  /// T-state at which the sending instruction started (OUT (A4h),A), or at which the player's
  /// sample tail routine was entered.
  int64_t t_state = 0;
  uint8_t value = 0;
  bool from_tail = false;
};

/// One page flip: the page shown from then on, and what it held then. Named apart from
/// qvnplay's PageFlip, which the same test program holds.
struct MachineFlip {
  int64_t t_state = 0;
  int page = 0;
  std::vector<uint8_t> shown;  // 54272 bytes
};

struct MachineRun {
  /// T-states from the stream's first byte to where it ended (JP 0x9003, or its last byte).
  int64_t t_states = 0;
  /// The stream entered the player's end routine.
  bool reached_end = false;
  /// What went against the contract; empty when nothing did.
  std::string fault;
  std::vector<SampleOut> samples;
  std::vector<MachineFlip> flips;
  int frame_ends = 0;
  /// Sector tails passed, by kind.
  int plain_tails = 0;
  int sample_tails = 0;
  /// T-state of the instruction that turned the sprites off (register 8 = 0x0A, before any
  /// VRAM write), -1 for none.
  int64_t sprites_off_at = -1;
  /// 128 KiB of VRAM as the stream left it.
  std::vector<uint8_t> vram;
};

/// Runs stream (from its first byte) with the first picture in page 0 of VRAM, page 1 zero
/// and page 0 shown, until it enters the end routine or runs out of bytes at an instruction's
/// end. vram_page1 may give page 1 other contents (for single frames).
MachineRun runStreamOnMachine(std::span<const uint8_t> stream, std::span<const uint8_t> first_picture,
                              std::span<const uint8_t> vram_page1 = {});
