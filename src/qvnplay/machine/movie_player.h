// Runs a movie file's stream as the MSX with the player would, T-state for T-state.
//
// The Z80 is z80ex. Its clock is taken as the core counts it, plus one wait state for every
// opcode fetch (the MSX's M1 wait) and the machine's VDP wait for an instruction that writes
// a VDP port, so that each instruction costs what it takes on the machine played. The
// cartridge window (0x4000-0x7FFF) answers every read, opcode fetch or data read, with the
// next byte of the file; above it is RAM for the stack. The player's routines are not Z80 code here: when the
// stream enters one of them, the player does the routine's work itself and charges the time
// that the contract allows for it, no more and no less.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <z80ex/z80ex.h>

#include "qvnplay/machine/contract_breach.h"
#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/sample_timing.h"
#include "qvnplay/machine/stream_vocabulary.h"
#include "qvnplay/machine/v9958.h"
#include "vdp/block_command.h"
#include "vdp/video_field.h"

struct CpuFree {
  void operator()(Z80EX_CONTEXT* cpu) const { z80ex_destroy(cpu); }
};

/// Block commands: HMMM, HMMV and YMMM, counted in the order of BlockCommandKind.
constexpr int kBlockCommandKinds = 3;

/// One write to VDP register 2 through port 0x9B.
struct PageFlip {
  /// T-state at which the OUT instruction ends, when the new page is shown.
  int64_t time;
  /// File offset of the OUT (0x9B),A instruction.
  int64_t offset;
  uint8_t value;
  /// Register 2 before the write.
  uint8_t value_before;
};

/// A page flip against the grid of video fields: its due time is the start of the field in
/// which it lands.
struct FlipTiming {
  int64_t field = 0;
  /// Start of that field and the flip's lateness after it, in half T-states.
  int64_t due_half = 0;
  int64_t late_half = 0;
  /// The VDP's line in which it lands: 0 to 211 are the picture, the rest of the field (to
  /// 261 at 60 Hz, to 312 at 50 Hz) the blanking.
  int line = 0;
};

/// The VDP's line at late_half / 2 T-states after the start of a stream field of field.
int lineInField(int64_t late_half, const VideoField& field);

/// True when a flip in that line tears the picture.
constexpr bool lineInPicture(int line) { return line < kPictureLines; }

/// The flip on the grid of fields of field.
FlipTiming measureFlip(const PageFlip& flip, const VideoField& field);

/// Where the stream turns the sprites off itself: the first write that sets register 8's
/// bit 1, by the instruction that starts at time (-1 while none has come) at file offset,
/// and the VRAM bytes that the stream had written before it (through port 0x98 or by block
/// commands). A later write that clears the bit turns them on again: on_again_time is its
/// instruction's start, -1 while none has.
struct SpritesOff {
  int64_t time = -1;
  int64_t offset = -1;
  uint8_t value = 0;
  int64_t vram_bytes_before = 0;
  int64_t on_again_time = -1;
};

struct MoviePlayer {
  MovieImage* movie = nullptr;
  std::unique_ptr<Z80EX_CONTEXT, CpuFree> cpu;
  Vdp vdp;
  std::array<uint8_t, 0x10000> ram{};

  /// File offset of the next byte that the window gives.
  int64_t read_pos = 0;
  /// T-states since the first byte of the stream.
  int64_t now = 0;
  /// Wait states that the machine adds to every instruction that writes a VDP port: 1 with
  /// an MSX-ENGINE, as the player contract charges them, 0 without one. The block commands'
  /// bound follows it too.
  int vdp_wait = 1;
  /// The VDP's video field on the machine: the 60 Hz one, or the 50 Hz one of a V9958 that
  /// runs at 50 Hz. The flips are judged on its grid, from the retrace where the stream starts.
  VideoField field = k60HzField;

  // The instruction being run.
  StreamOp op = StreamOp::Other;
  int64_t op_start = 0;
  int64_t op_offset = 0;
  int m1_cycles = 0;
  bool vdp_written = false;
  bool flip_written = false;
  uint8_t flip_value = 0;
  uint8_t flip_value_before = 0;
  /// The latest block command: what it reads and writes, and the T-state by which it has
  /// surely ended (0 before the first). The player does its work on VRAM when it starts;
  /// until its end the stream must leave its registers and rectangles alone.
  BitmapRect command_source{};
  BitmapRect command_destination{};
  int64_t command_end = 0;
  /// Block commands run, per kind; the VRAM bytes that they wrote and the T-states of their
  /// bounds, added up; the VRAM bytes that the Z80 wrote through port 0x98.
  std::array<int64_t, kBlockCommandKinds> commands_run{};
  int64_t command_bytes = 0;
  int64_t command_tstates = 0;
  int64_t data_port_bytes = 0;
  /// The player leaves the sprites on (register 8 = 0); the stream may turn them off.
  SpritesOff sprites_off;
  /// File offset of the last JP into the player, for the tail checks.
  int64_t last_jump_offset = 0;

  /// Steps run: instructions of the stream and entries into the player's routines.
  int64_t steps = 0;

  /// The samples sent to the PCM port since their user last took them (cleared them): each
  /// one's T-state (the start of the OUT) and its value. A user that takes them once per
  /// video field keeps them within a field's worth, whatever the movie's length.
  std::vector<int64_t> sample_times;
  std::vector<uint8_t> sample_values;
  /// The timing of every sample sent.
  SampleTally sample_tally;
  /// The page flips since their user last took them, as the samples; flip_count counts
  /// every flip, last_flip is the latest one, earliest_flip_half and latest_flip_half the
  /// least and the largest lateness of any flip after the start of its field (half
  /// T-states; meaningful once a flip was made).
  std::vector<PageFlip> flips;
  int64_t flip_count = 0;
  PageFlip last_flip{};
  int64_t earliest_flip_half = 0;
  int64_t latest_flip_half = 0;
  BreachLog breaches;

  /// When set, playUntil also returns right after a page flip.
  bool pause_after_flip = false;
  /// Set once the stream has reached JP 0x9003 or the player cannot go on.
  bool stopped = false;
  /// True when the stream ended through JP 0x9003; end_time is then its T-state.
  bool ended = false;
  int64_t end_time = 0;
};

/// Prepares player for movie (which must outlive it and is read through its window): the Z80 at the first stream byte with
/// C = 0x98, HL and PC in the window, SP in RAM; the VDP as the player leaves it. A set-up
/// routine of unknown form is noted as a breach. Returns false when the Z80 core cannot be
/// created.
bool openMoviePlayer(MoviePlayer& player, MovieImage& movie);

/// Runs the stream until its clock has reached time_half / 2 T-states or it has stopped (or,
/// with pause_after_flip, it has flipped the page).
void playUntil(MoviePlayer& player, int64_t time_half);

/// Runs the stream to its end.
void playToEnd(MoviePlayer& player);

/// Notes the breach of a stream that stopped without JP 0x9003; call once after the run.
void finishPlay(MoviePlayer& player);

/// The VRAM address of the page on screen at time_half / 2 T-states, which must not lie
/// before the last instruction run.
uint32_t shownPageAt(const MoviePlayer& player, int64_t time_half);

/// Runs one instruction of the stream, or one of the player's routines.
void stepPlayer(MoviePlayer& player);
