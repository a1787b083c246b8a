// A model of the V9958's command engine in the VRAM access slots of the 60 Hz field, to judge
// the time bound of vdp/block_command.h against figures measured on real chips.
//
// Time is counted in VDP cycles, six to a T-state. A line is 1368 cycles and the field 262
// lines: lines 0 to 211 show the picture (screen 8 and 12, sprites off), 212 to 261 are the
// blanking, and line 261 is the one just before the display. Each line offers the CPU and the
// engine a number of access slots: 88 in a picture line, 154 in a blanking line, and in the
// line before the display 154 in openMSX 18 but 44 on real chips (openMSX's 2026 measurement
// analysis, doc/internal/vdp-vram-timing/2026-measurement-analysis.md).
//
// The model lays the slots out by a rule with those counts, since where each one lies within
// the line does not change them: every 8 cycles outside the 1024 cycles in which the picture's
// pixels are fetched (less the memory refresh), and three in every 64 cycles inside them. The
// line before the display keeps its 40 slots outside the pixels and the first 4 inside: slots
// bunched at the line's edge, the slowest way to lay 44 of them for a command.
//
// The engine takes, for each of its accesses, the first free slot at or after the time that
// its last access and its step allow: HMMM and YMMM read a byte and then write it, HMMV
// writes; after a line's last write comes the line's own step; the first access waits the
// start delay after the command byte. The command has ended with its last write. A Z80 that
// writes VRAM beside it (through port 0x98, every so many T-states) sends each write to the
// arbiter, where it waits for the first slot at least 16 cycles later and holds the engine off
// meanwhile. With openMSX 18's steps (EngineFigures) the model gives openMSX 18's measured
// times to within a few percent (tests/vdp/command_engine_model_test.cpp; the line step and
// the Z80's hold are fitted there).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vdp/block_command.h"

constexpr int kModelLineCycles = 1368;
constexpr int kModelFieldLines = 262;
constexpr int64_t kModelFieldCycles = int64_t{kModelLineCycles} * kModelFieldLines;
constexpr int kModelPictureLines = 212;
constexpr int kModelLineBeforeDisplay = kModelFieldLines - 1;
constexpr int kModelCyclesPerTState = 6;

/// One kind's steps, in VDP cycles: from the command byte to the earliest first access, from
/// a read to its write (0 for a kind that only writes), from a write to the next access, and
/// the further wait after a line's last write.
struct EngineSteps {
  int start = 0;
  int read_to_write = 0;
  int write_to_next = 0;
  int line_end = 0;
};

struct EngineFigures {
  EngineSteps hmmm;
  EngineSteps hmmv;
  EngineSteps ymmm;
  /// Access slots in the line just before the display.
  int slots_before_display = 154;
};

/// The steps as openMSX 18 runs them ("cmdtiming real"), with the line steps fitted to its
/// measured times.
const EngineFigures& openMsx18Figures();
/// The steps measured on real chips in 2026: starts 100 cycles after the command byte for
/// HMMM and YMMM and 112 for HMMV, HMMM's write-to-read step 60 and HMMV's 46, YMMM 36 from
/// read to write, 24 from write to read and 68 a line, 44 slots in the line before the display.
const EngineFigures& measured2026Figures();

/// The slots of a field: for every cycle, the first slot at or after it (a cycle of the next
/// field past the last slot).
struct FieldSlots {
  std::vector<int32_t> next;
  std::vector<int> per_line;
};

FieldSlots layFieldSlots(int slots_before_display);

/// The Z80's writes to VRAM beside the command: one every period T-states (0 for none), the
/// first phase cycles after the command byte; or, when listed is not empty, the writes of a
/// stream, each at its cycle after the command byte (period and phase then unused).
struct Z80Writes {
  int period_tstates = 0;
  int phase_cycles = 0;
  std::span<const int64_t> listed{};
};

/// The cycles that the Z80's request holds the engine off before it reaches the arbiter.
constexpr int kZ80HoldCycles = 16;
/// A CPU request's least wait for its slot.
constexpr int kCpuSlotDelay = 16;

/// VDP cycles from the command byte, written at start_cycle of the field, until the last
/// write of a command of the kind that writes width bytes on each of lines lines.
int64_t commandCycles(const FieldSlots& slots, const EngineFigures& figures,
                      BlockCommandKind kind, int width, int lines, int64_t start_cycle,
                      Z80Writes z80);

/// The longest time of such a command over start points across the field (points_per_line in
/// every line) and, beside each Z80 write period given (0: the Z80 idle), z80_phases phases
/// of those writes; in T-states, rounded up. Where it was: the start's line and the period.
struct WorstCommandTime {
  int64_t tstates = 0;
  int start_line = 0;
  int z80_period = 0;
};

WorstCommandTime worstCommandTime(const FieldSlots& slots, const EngineFigures& figures,
                                  BlockCommandKind kind, int width, int lines,
                                  const std::vector<int>& z80_periods, int points_per_line,
                                  int z80_phases);

/// The same over start points beside the writes of a stream, each at its cycle after the
/// command byte (z80_period is then 0).
WorstCommandTime worstCommandTimeBeside(const FieldSlots& slots, const EngineFigures& figures,
                                        BlockCommandKind kind, int width, int lines,
                                        std::span<const int64_t> writes, int points_per_line);
