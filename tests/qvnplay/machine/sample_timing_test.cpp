/*
 * Checks the lateness summary of a run of samples: each test lists latenesses, timingOf turns them
 * into sample times and tallies them in order, and the result is compared with hand-worked values.
 */
#include "qvnplay/machine/sample_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SampleTiming timingOf(const std::vector<int64_t>& lateness) {
  SampleTally tally;
  // Sample n is due at 228 * n, so a lateness of -3 for sample 1 is tallied as time 225.
  for (size_t n = 0; n < lateness.size(); ++n)
    tallySample(tally, 228 * static_cast<int64_t>(n) + lateness[n]);
  return sampleTiming(tally);
}

TEST(SampleTiming, TiesNameTheFirstEarliestAndTheLastLatestSample) {
  const SampleTiming t = timingOf({5, -3, 9, -3, 9, 0});
  EXPECT_EQ(t.min_lateness, -3);
  EXPECT_EQ(t.earliest_sample, 1);
  EXPECT_EQ(t.max_lateness, 9);
  EXPECT_EQ(t.latest_sample, 4);
}

TEST(SampleTiming, MedianIsTheMiddleSampleOrTheRangeItLiesBeyond) {
  const int64_t far = kLatenessRangeTStates + 1000;
  struct Case {
    const char* name;
    std::vector<int64_t> lateness;
    int64_t median;
    // 0 while the median lies within the range, 1 above it, -1 below, with the median then held at
    // that edge: {far, far + 1, 0} has far in the middle.
    int beyond;
  } const kCases[] = {
      {"odd count", {7, -2, 30}, 7, 0},
      {"even count takes the upper middle", {1, 2, 3, 4}, 3, 0},
      {"the range's edges count exactly", {-kLatenessRangeTStates, -kLatenessRangeTStates, 0},
       -kLatenessRangeTStates, 0},
      {"most samples far late", {far, far + 1, 0}, kLatenessRangeTStates, 1},
      {"most samples far early", {-far, -far, 5}, -kLatenessRangeTStates, -1},
      {"far samples on both sides", {-far, far, 12}, 12, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const SampleTiming t = timingOf(c.lateness);
    EXPECT_EQ(t.median_lateness, c.median);
    EXPECT_EQ(t.median_beyond, c.beyond);
  }
}

}  // namespace
