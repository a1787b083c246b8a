/*
 * Measures how far samples stray from their due times without storing them: tallySample updates
 * the extremes, the longest gap and a histogram with one bin per T-state, which sampleTiming later
 * walks for the median. Samples must be tallied in sending order, because the count so far serves
 * as the sample's number.
 */
#include "qvnplay/machine/sample_timing.h"

#include <cstddef>

#include "qvnplay/machine/player_contract.h"

void tallySample(SampleTally& tally, int64_t time) {
  SampleTiming& f = tally.figures;
  const int64_t n = f.count;
  // Negative when early: sample 2 is due at 456, so a time of 460 gives 4.
  const int64_t lateness = time - kSamplePeriodTStates * n;
  if (n == 0 || lateness < f.min_lateness) {
    f.min_lateness = lateness;
    f.earliest_sample = n;
  }
  // The earliest sample is the first of the earliest, the latest the last of the latest.
  if (n == 0 || lateness >= f.max_lateness) {
    f.max_lateness = lateness;
    f.latest_sample = n;
  }
  if (n > 0 && time - tally.last_time > f.longest_gap) {
    f.longest_gap = time - tally.last_time;
    f.longest_gap_after = n - 1;
  }
  tally.last_time = time;
  ++f.count;

  if (lateness < -kLatenessRangeTStates) {
    ++tally.below_range;
  } else if (lateness >= kLatenessRangeTStates) {
    ++tally.above_range;
  } else {
    if (tally.lateness_counts.empty()) tally.lateness_counts.assign(2 * kLatenessRangeTStates, 0);
    ++tally.lateness_counts[static_cast<size_t>(lateness + kLatenessRangeTStates)];
  }
}

SampleTiming sampleTiming(const SampleTally& tally) {
  SampleTiming timing = tally.figures;
  if (timing.count == 0) return timing;
  // The median is the lateness at index count / 2 of the sorted samples.
  const int64_t wanted = timing.count / 2;
  // With 5 samples wanted is 2, so 3 below the range already hold the median; only its side is
  // known.
  if (wanted < tally.below_range) {
    timing.median_lateness = -kLatenessRangeTStates;
    timing.median_beyond = -1;
    return timing;
  }
  int64_t seen = tally.below_range;
  for (size_t i = 0; i < tally.lateness_counts.size(); ++i) {
    seen += static_cast<int64_t>(tally.lateness_counts[i]);
    if (seen > wanted) {
      timing.median_lateness = static_cast<int64_t>(i) - kLatenessRangeTStates;
      return timing;
    }
  }
  // Here the bins ran out before passing wanted, so the median lies above the range.
  timing.median_lateness = kLatenessRangeTStates;
  timing.median_beyond = 1;
  return timing;
}
