// How the samples sent to the PCM port keep to their grid (sample n is due at 228 * n),
// tallied as they come, so that a movie of any length needs the same memory.
#pragma once

#include <cstdint>
#include <vector>

struct SampleTiming {
  int64_t count = 0;
  /// Time sent minus time due, in T-states (negative when early).
  int64_t min_lateness = 0;
  int64_t median_lateness = 0;
  int64_t max_lateness = 0;
  /// -1 or 1 when the median lies beyond -kLatenessRangeTStates or kLatenessRangeTStates;
  /// median_lateness is then that limit.
  int median_beyond = 0;
  /// Indexes of the earliest and the latest sample.
  int64_t earliest_sample = 0;
  int64_t latest_sample = 0;
  /// The longest time between two samples in a row, and the index of the first of them.
  int64_t longest_gap = 0;
  int64_t longest_gap_after = 0;
};

/// Lateness is counted T-state by T-state for the median within this range on either side
/// of the grid, about 73 ms: a converted movie stays within a few hundred T-states.
constexpr int64_t kLatenessRangeTStates = int64_t{1} << 18;

struct SampleTally {
  SampleTiming figures;
  int64_t last_time = 0;
  /// Samples per lateness from -kLatenessRangeTStates up; made at the first sample.
  std::vector<uint64_t> lateness_counts;
  int64_t below_range = 0;
  int64_t above_range = 0;
};

/// Adds the sample sent at time (T-states from the stream's first byte).
void tallySample(SampleTally& tally, int64_t time);

/// The figures of the samples tallied so far.
SampleTiming sampleTiming(const SampleTally& tally);
