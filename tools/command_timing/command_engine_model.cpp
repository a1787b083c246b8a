/*
 * Builds a table that gives, for every cycle of a field, the next VRAM access slot, and walks a
 * block command through it byte by byte to time it. layFieldSlots makes the table once from the
 * slot lists of each kind of line; commandCycles then runs one command from one start. Both
 * worst-time functions hand commandCycles to worstOverStarts, which tries many starts and keeps
 * the longest run. Slot lists must be in ascending order, and cycles count on past the field's end
 * instead of wrapping, so that a command may last several fields.
 */
#include "command_engine_model.h"

#include <algorithm>

namespace {

// Where a line fetches its picture's pixels, and the slot rule outside and inside them.
constexpr int kPixelsStart = 200;
constexpr int kPixelsCycles = 1024;
constexpr int kSlotGrid = 8;
// Every tenth place of the grid is the memory refresh's (in a picture line, only those in
// the first part of the line: 40 slots remain outside the pixels).
constexpr int kRefreshEvery = 10;
constexpr int kPictureLineRefreshEnd = 160;
constexpr int kPixelSlotBlock = 64;
constexpr int kPixelSlotPlaces[] = {0, 6, 32};
// The line before the display: the border slots and this many of the first pixel slots.
constexpr int kPixelSlotsBeforeDisplay = 4;

bool inPixels(int cycle) { return cycle >= kPixelsStart && cycle < kPixelsStart + kPixelsCycles; }

// The line has 171 places on the grid (1368 / 8), numbered 0 to 170. Places 9, 19 and so on to 169
// go to the refresh, 17 in all, which leaves 154.
std::vector<int> blankingLineSlots() {
  std::vector<int> slots;
  for (int k = 0; k * kSlotGrid < kModelLineCycles; ++k)
    if (k % kRefreshEvery != kRefreshEvery - 1) slots.push_back(k * kSlotGrid);
  return slots;
}

// Of the 171 places, 25 to 152 fall inside the pixels, which leaves 43. Places 9, 19 and 159 go to
// the refresh, so 40 remain; place 169 is kept because it lies past kPictureLineRefreshEnd.
std::vector<int> borderSlots() {
  std::vector<int> slots;
  for (int k = 0; k * kSlotGrid < kModelLineCycles; ++k) {
    const int cycle = k * kSlotGrid;
    const bool refresh = k % kRefreshEvery == kRefreshEvery - 1 && k < kPictureLineRefreshEnd;
    if (!inPixels(cycle) && !refresh) slots.push_back(cycle);
  }
  return slots;
}

// Sixteen blocks of 64 cycles with three slots each make 48, which with the 40 border slots gives
// a picture line its 88. They come in ascending order, so taking the first few takes the earliest:
// 200, 206, 232 and 264.
std::vector<int> pixelSlots() {
  std::vector<int> slots;
  for (int block = kPixelsStart; block < kPixelsStart + kPixelsCycles; block += kPixelSlotBlock)
    for (const int place : kPixelSlotPlaces) slots.push_back(block + place);
  return slots;
}

// Adds only the first b_count entries of b, which must have at least that many. The sort is needed
// because border slots lie on both sides of the pixels, and layFieldSlots sweeps each line's slots
// in order.
std::vector<int> joined(std::vector<int> a, const std::vector<int>& b, size_t b_count) {
  a.insert(a.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b_count));
  std::sort(a.begin(), a.end());
  return a;
}

const EngineSteps& stepsOf(const EngineFigures& figures, BlockCommandKind kind) {
  switch (kind) {
    case BlockCommandKind::Hmmv: return figures.hmmv;
    case BlockCommandKind::Ymmm: return figures.ymmm;
    case BlockCommandKind::Hmmm: break;
  }
  return figures.hmmm;
}

// Looks the cycle up by its place in the field and adds the whole fields back, so times keep
// growing across fields. The cycle must not be negative, since the remainder is used as an index.
int64_t nextSlot(const FieldSlots& slots, int64_t cycle) {
  const int64_t field = cycle / kModelFieldCycles;
  return field * kModelFieldCycles + slots.next[static_cast<size_t>(cycle % kModelFieldCycles)];
}

// Past a stream's last write no hold comes.
constexpr int64_t kNoMoreHolds = INT64_MAX / 2;

// The Z80's writes as the arbiter sees them: each holds the engine off from a little before
// its request until its own slot. Made as the engine's time reaches them: one every period
// from the first request, or at the cycles listed after it.
struct Z80Holds {
  const FieldSlots& slots;
  int64_t first_request = 0;
  int64_t period = 0;
  std::span<const int64_t> listed{};
  int64_t count = 0;
  int64_t hold_start = 0;
  // An end before cycle 0 makes engineSlot draw the first write on its first call, whatever slot
  // it is looking at.
  int64_t hold_end = -1;

  void next() {
    if (!listed.empty() && count >= static_cast<int64_t>(listed.size())) {
      hold_start = kNoMoreHolds;
      hold_end = kNoMoreHolds;
      return;
    }
    const int64_t request = first_request + (listed.empty() ? count * period
                                                             : listed[static_cast<size_t>(count)]);
    hold_start = request - kZ80HoldCycles;
    // Starting the search after the previous write's slot keeps two writes from sharing one, even
    // when they are requested close together.
    hold_end = nextSlot(slots, std::max(request + kCpuSlotDelay, hold_end + 1));
    ++count;
  }
};

// The first slot at or after cycle that no Z80 write holds.
int64_t engineSlot(const FieldSlots& slots, Z80Holds* holds, int64_t cycle) {
  // The holds only move forward and keep their place between calls, so one command must ask for
  // its cycles in ascending order. For example, a write requested at cycle 100 of a blanking line
  // holds from 84 to its slot at 120; an engine access due at 90 would take slot 96, is held, and
  // gets 128 instead.
  for (;;) {
    const int64_t slot = nextSlot(slots, cycle);
    if (holds == nullptr) return slot;
    while (holds->hold_end < slot) holds->next();
    if (holds->hold_start > slot) return slot;
    cycle = holds->hold_end + 1;
  }
}

}  // namespace

const EngineFigures& openMsx18Figures() {
  static const EngineFigures figures = {
      .hmmm = {.start = 0, .read_to_write = 24, .write_to_next = 64, .line_end = 100},
      .hmmv = {.start = 0, .read_to_write = 0, .write_to_next = 48, .line_end = 0},
      .ymmm = {.start = 0, .read_to_write = 24, .write_to_next = 40, .line_end = 0},
      .slots_before_display = 154};
  return figures;
}

const EngineFigures& measured2026Figures() {
  static const EngineFigures figures = {
      .hmmm = {.start = 100, .read_to_write = 24, .write_to_next = 60, .line_end = 100},
      .hmmv = {.start = 112, .read_to_write = 0, .write_to_next = 46, .line_end = 0},
      .ymmm = {.start = 100, .read_to_write = 36, .write_to_next = 24, .line_end = 68},
      .slots_before_display = 44};
  return figures;
}

// Only a count equal to the blanking line's own 154 gives the last line that layout; other values
// give it the 44 slots of the border and the first pixels.
FieldSlots layFieldSlots(int slots_before_display) {
  const std::vector<int> blanking = blankingLineSlots();
  const std::vector<int> border = borderSlots();
  const std::vector<int> pixels = pixelSlots();
  const std::vector<int> picture = joined(border, pixels, pixels.size());
  const std::vector<int> before_display =
      slots_before_display == static_cast<int>(blanking.size())
          ? blanking
          : joined(border, pixels, kPixelSlotsBeforeDisplay);
  FieldSlots slots;
  slots.next.assign(static_cast<size_t>(kModelFieldCycles), 0);
  std::vector<int64_t> all;
  for (int line = 0; line < kModelFieldLines; ++line) {
    const std::vector<int>& in_line = line < kModelPictureLines        ? picture
                                      : line == kModelLineBeforeDisplay ? before_display
                                                                         : blanking;
    slots.per_line.push_back(static_cast<int>(in_line.size()));
    for (const int cycle : in_line) all.push_back(int64_t{line} * kModelLineCycles + cycle);
  }
  // Past the field's last slot comes the next field's first.
  size_t at = 0;
  // The cycles and the slots both ascend, so one pass with a single index fills the table. In a
  // field that starts with a slot at 0, the cycles after the last slot get kModelFieldCycles,
  // which nextSlot turns into the next field's cycle 0.
  for (int64_t cycle = 0; cycle < kModelFieldCycles; ++cycle) {
    while (at < all.size() && all[at] < cycle) ++at;
    slots.next[static_cast<size_t>(cycle)] =
        static_cast<int32_t>(at < all.size() ? all[at] : kModelFieldCycles + all[0]);
  }
  return slots;
}

int64_t commandCycles(const FieldSlots& slots, const EngineFigures& figures,
                      BlockCommandKind kind, int width, int lines, int64_t start_cycle,
                      Z80Writes z80) {
  const EngineSteps& steps = stepsOf(figures, kind);
  const bool listed = !z80.listed.empty();
  // Listed writes count from the command byte itself, so the phase is left out for them.
  Z80Holds holds{slots, start_cycle + (listed ? 0 : z80.phase_cycles),
                 int64_t{z80.period_tstates} * kModelCyclesPerTState, z80.listed};
  // With no list and no period there are no writes to step through, and the null pointer makes
  // engineSlot take the first slot it finds.
  Z80Holds* held = listed || z80.period_tstates > 0 ? &holds : nullptr;
  int64_t cycle = start_cycle + steps.start;
  int64_t last_write = start_cycle;
  for (int line = 0; line < lines; ++line) {
    for (int x = 0; x < width; ++x) {
      // A step of 0 marks a kind that does not read, so it takes one slot a byte instead of two.
      if (steps.read_to_write > 0) cycle = engineSlot(slots, held, cycle) + steps.read_to_write;
      last_write = engineSlot(slots, held, cycle);
      cycle = last_write + steps.write_to_next;
    }
    // This comes on top of write_to_next, which the loop has already added after the line's last
    // byte.
    cycle += steps.line_end;
  }
  // The steps added after the last write do not count. With no bytes to write, the result is 0.
  return last_write - start_cycle;
}

namespace {

// The longest of run(start cycle, z80 period) over start points spread over every line, off
// the slot grid, and the periods given with their phases.
template <typename Run>
WorstCommandTime worstOverStarts(int points_per_line, const std::vector<int>& z80_periods,
                                 int z80_phases, Run run) {
  WorstCommandTime worst;
  // Starting below zero lets even a run of 0 cycles be recorded; on a tie the earliest start
  // stays.
  int64_t worst_cycles = -1;
  for (int line = 0; line < kModelFieldLines; ++line) {
    for (int point = 0; point < points_per_line; ++point) {
      // The added 3 keeps starts off the multiples of 8: with four points a line they are 3, 345,
      // 687 and 1029.
      const int64_t start =
          int64_t{line} * kModelLineCycles + point * kModelLineCycles / points_per_line + 3;
      for (const int period : z80_periods) {
        // An idle Z80 has no phase to vary, so one run is enough. A period of 30 T-states is 180
        // cycles, and four phases start it at 0, 45, 90 and 135.
        const int phases = period > 0 ? z80_phases : 1;
        for (int phase = 0; phase < phases; ++phase) {
          const int64_t cycles =
              run(start, Z80Writes{period, period * kModelCyclesPerTState * phase / phases});
          if (cycles <= worst_cycles) continue;
          worst_cycles = cycles;
          worst.start_line = line;
          worst.z80_period = period;
        }
      }
    }
  }
  worst.tstates = (worst_cycles + kModelCyclesPerTState - 1) / kModelCyclesPerTState;
  return worst;
}

}  // namespace

WorstCommandTime worstCommandTime(const FieldSlots& slots, const EngineFigures& figures,
                                  BlockCommandKind kind, int width, int lines,
                                  const std::vector<int>& z80_periods, int points_per_line,
                                  int z80_phases) {
  return worstOverStarts(points_per_line, z80_periods, z80_phases,
                         [&](int64_t start, Z80Writes z80) {
                           return commandCycles(slots, figures, kind, width, lines, start, z80);
                         });
}

WorstCommandTime worstCommandTimeBeside(const FieldSlots& slots, const EngineFigures& figures,
                                        BlockCommandKind kind, int width, int lines,
                                        std::span<const int64_t> writes, int points_per_line) {
  // The single period 0 gives one run for each start, and the list is put into that run's writes.
  // An empty list therefore times the command with the Z80 idle.
  return worstOverStarts(points_per_line, {0}, 1, [&](int64_t start, Z80Writes z80) {
    z80.listed = writes;
    return commandCycles(slots, figures, kind, width, lines, start, z80);
  });
}
