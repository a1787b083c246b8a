// What a run of the player shows about a movie: timing of the sound and the page flips, and
// every breach of the player contract, as numbers and as the text of the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvnplay/movie_player.h"

/// Appends printf-style text, at most 511 characters of it, to text.
void appendFormat(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// How the samples sent to the PCM port keep to their grid: sample n is due at 228 * n.
struct SampleTiming {
  int64_t count = 0;
  /// Time sent minus time due, in T-states (negative when early).
  int64_t min_lateness = 0;
  int64_t median_lateness = 0;
  int64_t max_lateness = 0;
  /// Indexes of the earliest and the latest sample.
  int64_t earliest_sample = 0;
  int64_t latest_sample = 0;
  /// The longest time between two samples in a row, and the index of the first of them.
  int64_t longest_gap = 0;
  int64_t longest_gap_after = 0;
};

SampleTiming measureSampleTiming(const std::vector<int64_t>& sample_times);

/// A page flip against the grid of video fields: its due time is the start of the field in
/// which it lands.
struct FlipTiming {
  int64_t field = 0;
  /// Start of that field and the flip's lateness after it, in half T-states.
  int64_t due_half = 0;
  int64_t late_half = 0;
};

FlipTiming measureFlip(const PageFlip& flip);

/// The report of a whole run. With flip_list the time of every page flip is listed, else
/// only their summary.
std::string buildPlayReport(const MoviePlayer& player, const std::string& movie_name,
                            int64_t fields_shown, bool flip_list);
