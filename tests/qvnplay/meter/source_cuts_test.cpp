// The cuts of a source, from how its frames change: the change of block means at the best
// move, and the three tests of a cut on series of changes whose answer is known.
#include "qvnplay/meter/source_cuts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

/// Blocks of a small frame: 8 across (moves up to 2 across), 6 down (up to 1 down).
constexpr int kAcross = 8;
constexpr int kDown = 6;

using BlockSums = std::vector<uint16_t>;

/// Block sums of a frame whose block (x, y) has the mean level(x, y) in all three colours.
template <typename Level>
BlockSums blockSums(Level level) {
  BlockSums sums;
  for (int y = 0; y < kDown; ++y)
    for (int x = 0; x < kAcross; ++x)
      for (int c = 0; c < 3; ++c) sums.push_back(static_cast<uint16_t>(64 * level(x, y)));
  return sums;
}

/// A pattern of block means from 0 to 198 that no move repeats (on blocks off the frame
/// too), and the same moved by (dx, dy) blocks.
int patternLevel(int x, int y) {
  const uint32_t hash =
      (static_cast<uint32_t>(x + 16) * 73856093u) ^ (static_cast<uint32_t>(y + 16) * 19349663u);
  return static_cast<int>(hash % 199u);
}
BlockSums movedPattern(int dx, int dy) {
  return blockSums([=](int x, int y) { return patternLevel(x - dx, y - dy); });
}

TEST(SourceCuts, MeasuresTheChangeOfTheBlockMeansAtTheBestMove) {
  // The pattern's variance about its mean, per level.
  double sum = 0;
  double squares = 0;
  for (int y = 0; y < kDown; ++y)
    for (int x = 0; x < kAcross; ++x) {
      sum += patternLevel(x, y);
      squares += patternLevel(x, y) * patternLevel(x, y);
    }
  const double blocks = kAcross * kDown;
  const double variance = squares / blocks - (sum / blocks) * (sum / blocks);

  const BlockSums pattern = movedPattern(0, 0);
  const FrameChange first = measureFrameChange({}, pattern, kAcross);
  EXPECT_EQ(first.change, 0.0);
  EXPECT_NEAR(first.variance, variance, 1e-9);
  // Moved by up to 2 blocks across and 1 down, the pattern is found again.
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{2, 1}, {-2, -1}, {1, 0}, {0, -1}}) {
    SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
    const FrameChange moved = measureFrameChange(pattern, movedPattern(dx, dy), kAcross);
    EXPECT_EQ(moved.change, 0.0);
  }
  // Farther, it is not.
  EXPECT_GT(measureFrameChange(pattern, movedPattern(3, 0), kAcross).change, 100.0);
  EXPECT_GT(measureFrameChange(pattern, movedPattern(0, 2), kAcross).change, 100.0);
  // From one flat level to another: the square of the step, at every move.
  const FrameChange flat = measureFrameChange(blockSums([](int, int) { return 10; }),
                                              blockSums([](int, int) { return 30; }), kAcross);
  EXPECT_EQ(flat.change, 400.0);
  EXPECT_EQ(flat.variance, 0.0);
}

/// A series of frames: change 20 against a variance of 1000 everywhere, but where set.
std::vector<FrameChange> steadyShot(int frames) {
  std::vector<FrameChange> series(static_cast<size_t>(frames), FrameChange{20.0, 1000.0});
  series[0].change = 0.0;
  return series;
}

TEST(SourceCuts, FindsTheFramesThatAreNewJumpAndAreSeen) {
  struct Change {
    int frame;
    FrameChange change;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;  // on a steady shot of 20 frames
    std::vector<int64_t> cuts;
  } const kCases[] = {
      {"no cut", {}, {}},
      {"a cut", {{10, {1500, 1000}}}, {10}},
      {"a flash: in and out", {{10, {1500, 1000}}, {11, {1500, 1000}}}, {10, 11}},
      {"cuts two frames apart", {{10, {1500, 1000}}, {12, {1500, 1000}}}, {10, 12}},
      {"a cut at the second frame", {{1, {1500, 1000}}}, {1}},
      {"a cut at the last frame", {{19, {1500, 1000}}}, {19}},
      // New: at least half the two frames' variances.
      {"half the variances", {{10, {1000, 1000}}}, {10}},
      {"less than half the variances: a jerk of the camera", {{10, {999, 1000}}}, {}},
      {"half the variances of both frames",
       {{9, {20, 1400}}, {10, {1200, 1000}}, {11, {20, 1000}}},
       {10}},
      {"less than half of both", {{9, {20, 1402}}, {10, {1200, 1000}}}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameChange> series = steadyShot(20);
    for (const Change& change : c.changes)
      series[static_cast<size_t>(change.frame)] = change.change;
    EXPECT_EQ(findSourceCuts(series), c.cuts);
  }
}

TEST(SourceCuts, ACutJumpsToTwiceItsNeighboursAndIsSeen) {
  struct Case {
    const char* name;
    FrameChange around;  // every frame but 10 and the first
    FrameChange at_10;
    std::vector<int64_t> cuts;
  } const kCases[] = {
      // Fast motion or a fade: every frame is new, none jumps.
      {"every frame new", {1200, 1000}, {1500, 1000}, {}},
      {"twice the neighbours", {400, 600}, {800, 600}, {10}},
      {"less than twice", {400, 600}, {799, 600}, {}},
      // Flat pictures: the change must be seen.
      {"flat, compression noise", {0, 0.5}, {2, 0.5}, {}},
      {"flat, a step of 10 levels", {0, 0}, {100, 0}, {10}},
      {"flat, a step of less", {0, 0}, {99, 0}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameChange> series(20, c.around);
    series[0].change = 0.0;
    series[10] = c.at_10;
    EXPECT_EQ(findSourceCuts(series), c.cuts);
  }
  EXPECT_TRUE(findSourceCuts({}).empty());
  EXPECT_TRUE(findSourceCuts({{0, 0}}).empty());
  EXPECT_EQ(findSourceCuts({{0, 0}, {5000, 100}}), std::vector<int64_t>{1});
}

}  // namespace
