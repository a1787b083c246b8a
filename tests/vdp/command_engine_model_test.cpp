#include "command_engine_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoder/movie_format.h"

namespace {

const FieldSlots& slotsOf(const EngineFigures& figures) {
  static const FieldSlots openmsx18 = layFieldSlots(openMsx18Figures().slots_before_display);
  static const FieldSlots measured = layFieldSlots(measured2026Figures().slots_before_display);
  return &figures == &openMsx18Figures() ? openmsx18 : measured;
}

// The slots that a line leaves the CPU and the engine with the sprites off.
TEST(CommandEngineModel, LinesHaveTheMeasuredSlots) {
  for (const EngineFigures* figures : {&openMsx18Figures(), &measured2026Figures()}) {
    const FieldSlots& slots = slotsOf(*figures);
    ASSERT_EQ(slots.per_line.size(), static_cast<size_t>(kModelFieldLines));
    EXPECT_EQ(slots.per_line[0], 88);
    EXPECT_EQ(slots.per_line[211], 88);
    EXPECT_EQ(slots.per_line[212], 154);
    EXPECT_EQ(slots.per_line[260], 154);
    EXPECT_EQ(slots.per_line[kModelLineBeforeDisplay], figures->slots_before_display);
  }
  EXPECT_EQ(measured2026Figures().slots_before_display, 44);
}

// A single byte: the start delay, then the read, the step to the write, the write.
TEST(CommandEngineModel, ACommandStartsItsDelayAfterTheCommandByte) {
  // Line 220 lies in the blanking, whose slots are 8 cycles apart (but every tenth).
  const int64_t start = int64_t{220} * kModelLineCycles;
  const FieldSlots& slots = slotsOf(measured2026Figures());
  // The read at 104, the first slot from 100 on; the write at 104 + 24 = 128.
  EXPECT_EQ(commandCycles(slots, measured2026Figures(), BlockCommandKind::Hmmm, 1, 1, start, {}),
            128);
  EXPECT_EQ(commandCycles(slotsOf(openMsx18Figures()), openMsx18Figures(),
                          BlockCommandKind::Hmmm, 1, 1, start, {}),
            24);
  // HMMV writes at once after its delay of 112.
  EXPECT_EQ(commandCycles(slots, measured2026Figures(), BlockCommandKind::Hmmv, 1, 1, start, {}),
            112);
}

// With openMSX 18's steps the model gives what openMSX 18 measured (docs/machine-timing.md,
// the longest of 32 start points, on the machine with an MSX-ENGINE), with the Z80 idle or
// writing VRAM beside the command: from 0.95 to 1.12 of it (the most beside OUT (C),E, where
// the model is slower than openMSX). The line step of HMMM (100 cycles) and the Z80's hold
// (16 cycles) are fitted to these.
TEST(CommandEngineModel, OpenMsx18StepsGiveOpenMsx18sTimes) {
  const struct Case {
    int width;
    int lines;
    int z80_period;
    int64_t measured;
  } kCases[] = {
      {16, 16, 0, 4297},     {32, 32, 0, 17014},    {64, 16, 0, 16807},
      {16, 64, 0, 17244},    {128, 32, 0, 66229},   {256, 8, 0, 33431},
      {16, 16, 19, 5679},    {32, 32, 19, 21744},   {64, 16, 19, 21535},
      {16, 64, 19, 21839},   {128, 32, 19, 82394},  {256, 8, 19, 41549},
      {16, 16, 15, 5492},    {32, 32, 15, 21680},   {64, 16, 15, 21440},
      {16, 64, 15, 22130},   {128, 32, 15, 82025},  {256, 8, 15, 42680},
  };
  const EngineFigures& figures = openMsx18Figures();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.lines) + " beside " +
                 std::to_string(c.z80_period));
    const WorstCommandTime worst = worstCommandTime(slotsOf(figures), figures,
                                                    BlockCommandKind::Hmmm, c.width, c.lines,
                                                    {c.z80_period}, 2, 3);
    const double ratio = static_cast<double>(worst.tstates) / static_cast<double>(c.measured);
    std::printf("HMMM %d x %d, Z80 every %d: model %lld, openMSX 18 %lld, %.3f\n", c.width,
                c.lines, c.z80_period, static_cast<long long>(worst.tstates),
                static_cast<long long>(c.measured), ratio);
    EXPECT_GE(ratio, 0.95);
    EXPECT_LE(ratio, 1.12);
  }
}

// A stream's own writes, listed, hold the engine off as steady ones do: writes listed every
// 15 T-states give the time of writes every 15 in the same phase, and none the idle Z80's.
TEST(CommandEngineModel, ListedWritesHoldTheEngineAsSteadyOnes) {
  const EngineFigures& figures = measured2026Figures();
  const FieldSlots& slots = slotsOf(figures);
  constexpr int kPeriod = 15;
  constexpr int kPhase = 40;
  std::vector<int64_t> listed;
  constexpr int64_t kStep = kPeriod * kModelCyclesPerTState;
  for (int64_t at = kPhase; at < 40000 * kModelCyclesPerTState; at += kStep) listed.push_back(at);
  for (const int line : {100, 261}) {
    SCOPED_TRACE(line);
    const int64_t start = int64_t{line} * kModelLineCycles + 5;
    EXPECT_EQ(commandCycles(slots, figures, BlockCommandKind::Hmmm, 32, 32, start,
                            {.listed = listed}),
              commandCycles(slots, figures, BlockCommandKind::Hmmm, 32, 32, start,
                            {kPeriod, kPhase}));
  }
  const WorstCommandTime none =
      worstCommandTimeBeside(slots, figures, BlockCommandKind::Hmmm, 8, 8, {}, 2);
  EXPECT_EQ(none.tstates,
            worstCommandTime(slots, figures, BlockCommandKind::Hmmm, 8, 8, {0}, 2, 1).tstates);
  EXPECT_GT(worstCommandTimeBeside(slots, figures, BlockCommandKind::Hmmm, 8, 8, listed, 2)
                .tstates,
            none.tstates);
}

// The bound that the converter and qvnplay share covers the tiles that "/blit" copies (32 x 32,
// the last row 32 x 20) with the 2026 steps, at start points all over the field and beside
// the Z80's fastest writes on the machine of each VDP wait: OUTI and OUT (C),E one after
// another, 19 and 15 T-states apart with an MSX-ENGINE, 18 and 14 without one.
TEST(CommandEngineModel, TheBoundCoversTheTilesOfBlitWithThe2026StepsAtEachWait) {
  const EngineFigures& figures = measured2026Figures();
  for (const int wait : {1, 0}) {
    const std::vector<int> periods = {0, itemTStates(itemForm(ItemKind::OutiData), wait),
                                      itemTStates(itemForm(ItemKind::WriteE), wait)};
    EXPECT_EQ(periods[2], 14 + wait);
    for (const int lines : {32, 20}) {
      SCOPED_TRACE(std::to_string(lines) + " lines at wait " + std::to_string(wait));
      BlockCommand tile;
      tile.nx = 32;
      tile.ny = lines;
      const WorstCommandTime worst = worstCommandTime(
          slotsOf(figures), figures, BlockCommandKind::Hmmm, 32, lines, periods, 2, 3);
      EXPECT_GE(blockCommandTStates(tile, wait), worst.tstates);
    }
  }
}

}  // namespace
