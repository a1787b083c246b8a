// What a movie file and the MSX player promise each other, as the player sees it.
//
// The player reads these numbers from the contract itself and never from the converter's
// code: it is the converter's judge, so the two must not share a mistake. Every T-state
// count is the Z80's documented count plus the MSX's one wait state per opcode fetch (M1),
// plus 1 for an instruction that writes a VDP port.
#pragma once

#include <cstdint>

#include "vdp/video_field.h"

// ---- Movie file layout -------------------------------------------------------------------

constexpr int kHeaderBytes = 512;
/// Offset of the comment in the header and its room, terminating zero included.
constexpr int kCommentOffset = 0;
constexpr int kCommentBytes = 256;
/// The mode set-up routine that the player calls before the stream starts.
constexpr int kSetupRoutineOffset = 256;
constexpr int kSetupRoutineBytes = 11;
/// Screen 12: two harmless instructions, then 0x08 into VDP register 25 (YJK on), RET.
constexpr uint8_t kScreen12Setup[kSetupRoutineBytes] = {0xA4, 0x80, 0x3E, 0x08, 0xD3, 0x99,
                                                        0x3E, 0x99, 0xD3, 0x99, 0xC9};
/// Screen 8: the routine only returns.
constexpr uint8_t kRetOpcode = 0xC9;

constexpr int kPageWidth = 256;
constexpr int kPageHeight = 212;
/// One screen picture in VRAM order: byte y * 256 + x is column x of row y.
constexpr int kPictureBytes = kPageWidth * kPageHeight;  // 54272
constexpr int kFirstPictureOffset = kHeaderBytes;      // 512
constexpr int kStreamOffset = kFirstPictureOffset + kPictureBytes;  // 54784, sector 107

constexpr int kSectorBytes = 512;
/// Bytes 508 to 511 of every stream sector are its tail.
constexpr int kSectorTailOffset = 508;

// ---- The machine as the player prepares it ------------------------------------------------

/// The cartridge's sequential read window: any read here returns the next file byte.
constexpr uint16_t kWindowStart = 0x4000;
constexpr uint16_t kWindowEnd = 0x8000;  // first address past the window
/// The stack lies in RAM above the player's routines.
constexpr uint16_t kStackTop = 0xF000;
constexpr uint8_t kVramDataPort = 0x98;
constexpr uint8_t kVdpControlPort = 0x99;
constexpr uint8_t kVdpIndirectPort = 0x9B;
constexpr uint8_t kPcmPort = 0xA4;

/// VDP register 2 showing page 0 and page 1; register 17 aiming port 0x9B at register 2
/// without auto-increment.
constexpr uint8_t kShowPage0 = 0x1F;
constexpr uint8_t kShowPage1 = 0x3F;
constexpr uint8_t kIndirectToRegister2 = 0x82;

/// The sprites: the player may leave them on or off, and the default movie plays either way.
/// Every other stream ("/hq", "/blit", one for a model without an MSX-ENGINE) relies on them
/// being off, and turns them off itself in its first items: register 8 = 0x0A (sprites off,
/// VRAM of 64 Kbit chips, the rest as the common set-up has it), after the first sample and
/// before any VRAM write. The V9958 gives the CPU and the command engine 31 access slots a
/// line with the sprites on and 88 with them off, and only one CPU write can wait for a slot:
/// real machines measured by openMSX's team in 2026 lose or double writes 14 or 15 T-states
/// apart (a run of OUT (C),E) in 19 to 25 % of a line's phases with the sprites on, in 2 to 3
/// of its 228 phases with them off; the command engine's bound is for the sprites off
/// (vdp/sprite_switch.h). The player here leaves them on (register 8 = 0): the report says
/// whether the stream turned them off, and a block command with them on is a breach.

// ---- The player's routines ----------------------------------------------------------------

constexpr uint16_t kMovieEndRoutine = 0x9003;
constexpr uint16_t kPlainTailRoutine = 0x9400;
constexpr uint16_t kSampleTailRoutine = 0x9500;
constexpr uint16_t kDelayRoutine = 0x9580;
constexpr uint16_t kFrameEndRoutine = 0x9600;

// Costs of the instructions that enter the routines, as the Z80 core runs them.
constexpr int kNopTStates = 4 + 1;
constexpr int kJpTStates = 10 + 1;
constexpr int kCallTStates = 17 + 1;

/// Whole costs that the stream is charged, from the first byte of the entering code to the
/// next byte of the stream.
constexpr int kPlainTailTStates = 167;   // NOP; JP 0x9400; routine
constexpr int kSampleTailTStates = 182;  // JP 0x9500; routine with its sample
constexpr int kDelayCallTStates = 189;   // CALL 0x9580; routine; RET
constexpr int kFrameEndTStates = 53;     // JP 0x9600; routine

/// Time spent inside each routine: the whole cost less the instructions that entered it.
constexpr int kPlainTailRoutineTStates = kPlainTailTStates - kNopTStates - kJpTStates;  // 151
constexpr int kSampleTailRoutineTStates = kSampleTailTStates - kJpTStates;              // 171
constexpr int kDelayRoutineTStates = kDelayCallTStates - kCallTStates;                  // 171
constexpr int kFrameEndRoutineTStates = kFrameEndTStates - kJpTStates;                  // 42

/// The sample tail's routine sends its byte as early as a Z80 can: LD A,(HL) through the
/// window (7 + 1), then OUT (0xA4),A, whose start is the sample's time.
constexpr int kSampleTailSendDelayTStates = 7 + 1;

// ---- Time ---------------------------------------------------------------------------------

constexpr int64_t kZ80ClockHz = 3579545;
/// Sample n is due 228 * n T-states after the first byte of the stream.
constexpr int kSamplePeriodTStates = 228;
/// The rate that preview tracks and WAV files carry (3579545 / 228, rounded down).
constexpr int kSampleRateHz = 15699;
/// One video field of the V9958 (vdp/video_field.h: 262 lines at 60 Hz, the movies' default,
/// 313 at 50 Hz), in the half T-states that the player's clock is asked in.
constexpr int64_t fieldHalfTStates(const VideoField& field) { return 2 * field.t_states; }
/// Where the stream begins in the VDP's field: the player enters it at the vertical retrace,
/// the start of the first line below the picture. The stream's fields are the VDP's own when
/// the machine runs at the rate that the movie was timed for, so a flip at the start of its
/// field (plus the little that pacing cannot split) lands in the blanking below the picture
/// and shows the new page from the next picture's first line.
constexpr int kStreamStartLine = kRetraceLine;
