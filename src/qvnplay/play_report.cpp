/*
 * Turns the record that a MoviePlayer leaves behind into timing figures and the report's text.
 * buildPlayReport passes one string through the append functions, which fix the order of the
 * sections, and these call measureSampleTiming and measureFlip for their numbers. The player is
 * only read. Flip times are worked out in whole half T-states and halved only when printed, so no
 * rounding enters the comparison with the field grid.
 */
#include "qvnplay/play_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "qvnplay/player_contract.h"

namespace {

// The type behind int64_t differs between platforms, while %lld needs exactly long long.
long long ll(int64_t value) { return static_cast<long long>(value); }

double seconds(int64_t tstates) { return static_cast<double>(tstates) / kZ80ClockHz; }

const char* modeName(const MovieImage& movie) {
  return movie.mode == ScreenMode::Screen12 ? "screen 12" : "screen 8";
}

// The stream is what follows kStreamOffset in the file. Its sector count is rounded up, so a
// partly filled last sector counts as one.
void appendMovieLines(std::string& text, const MoviePlayer& p, const std::string& movie_name) {
  const MovieImage& movie = *p.movie;
  const int64_t stream_bytes = static_cast<int64_t>(movie.bytes.size()) - kStreamOffset;
  appendFormat(text, "movie: %s\n", movie_name.c_str());
  appendFormat(text, "comment: %s\n", movie.comment.c_str());
  appendFormat(text, "mode: %s\n", modeName(movie));
  appendFormat(text, "stream: %lld bytes in %lld sectors\n", ll(stream_bytes),
               ll((stream_bytes + kSectorBytes - 1) / kSectorBytes));
  // end_time is used only for a movie that reached its end; otherwise the place and time where the
  // player stopped are shown.
  if (p.ended)
    appendFormat(text, "end: JP 0x9003 at T-state %lld (%.3f s)\n", ll(p.end_time),
                 seconds(p.end_time));
  else
    appendFormat(text, "end: stopped at file offset %lld, T-state %lld (%.3f s)\n",
                 ll(p.read_pos), ll(p.now), seconds(p.now));
}

void appendFlipSummary(std::string& text, const MoviePlayer& p, int64_t fields) {
  appendFormat(text, "frames shown: %lld (the first picture and %lld page flips)\n",
               ll(static_cast<int64_t>(p.flips.size()) + 1), ll(static_cast<int64_t>(p.flips.size())));
  appendFormat(text, "video fields: %lld\n", ll(fields));
  // Stays 0 when the movie has no page flips, which prints as 0.0.
  int64_t max_late = 0;
  for (const PageFlip& flip : p.flips) max_late = std::max(max_late, measureFlip(flip).late_half);
  appendFormat(text,
               "page flips: due at the start of the video field they land in; latest %.1f "
               "T-states after it\n",
               max_late / 2.0);
}

// Numbers start at 1 because frame 0 is the first picture, shown before any flip. They are the
// numbers that /png takes.
void appendFlipList(std::string& text, const MoviePlayer& p) {
  text += "page flips:\n";
  for (size_t i = 0; i < p.flips.size(); ++i) {
    const PageFlip& flip = p.flips[i];
    const FlipTiming timing = measureFlip(flip);
    appendFormat(text, "  frame %lld: value 0x%02X at T-state %lld, field %lld due %.1f, late %.1f\n",
                 ll(static_cast<int64_t>(i) + 1), flip.value, ll(flip.time), ll(timing.field),
                 timing.due_half / 2.0, timing.late_half / 2.0);
  }
}

void appendSampleLines(std::string& text, const MoviePlayer& p) {
  const SampleTiming timing = measureSampleTiming(p.sample_times);
  appendFormat(text, "samples played: %lld\n", ll(timing.count));
  // The 228 in this text is written out and must change together with kSamplePeriodTStates.
  appendFormat(text,
               "sample lateness against 228 x n (T-states, from the start of the OUT to port "
               "0xA4): min %lld (sample %lld), median %lld, max %lld (sample %lld)\n",
               ll(timing.min_lateness), ll(timing.earliest_sample), ll(timing.median_lateness),
               ll(timing.max_lateness), ll(timing.latest_sample));
  appendFormat(text, "longest gap between two samples: %lld T-states (after sample %lld)\n",
               ll(timing.longest_gap), ll(timing.longest_gap_after));
}

// The log may count more breaches than it lists. With 70 in total and 64 listed, the last line
// says 6 more.
void appendBreachLines(std::string& text, const BreachLog& log) {
  appendFormat(text, "breaches: %lld\n", ll(log.total));
  for (int i = 0; i < log.listed_count; ++i)
    appendFormat(text, "  %s\n", describeBreach(log.listed[i]).c_str());
  if (log.total > log.listed_count)
    appendFormat(text, "  ... and %lld more\n", ll(log.total - log.listed_count));
}

}  // namespace

void appendFormat(std::string& text, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

// With a period of 228, times 5, 240 and 460 are due at 0, 228 and 456, so the lateness is 5, 12
// and 4: minimum 4 at sample 2, median 5, maximum 12 at sample 1. The longest gap is 235, after
// sample 0.
SampleTiming measureSampleTiming(const std::vector<int64_t>& sample_times) {
  SampleTiming timing;
  timing.count = static_cast<int64_t>(sample_times.size());
  // Without samples there is no element for the iterators below to point at, so all figures stay
  // 0.
  if (sample_times.empty()) return timing;
  std::vector<int64_t> lateness(sample_times.size());
  for (size_t n = 0; n < sample_times.size(); ++n) {
    lateness[n] = sample_times[n] - kSamplePeriodTStates * static_cast<int64_t>(n);
    // Of equally long gaps the first is kept.
    if (n > 0 && sample_times[n] - sample_times[n - 1] > timing.longest_gap) {
      timing.longest_gap = sample_times[n] - sample_times[n - 1];
      timing.longest_gap_after = static_cast<int64_t>(n) - 1;
    }
  }
  // On ties this finds the first of the smallest values and the last of the largest.
  const auto [low, high] = std::minmax_element(lateness.begin(), lateness.end());
  timing.min_lateness = *low;
  timing.max_lateness = *high;
  // The indexes must be taken before nth_element reorders the values, after which positions no
  // longer match sample numbers.
  timing.earliest_sample = low - lateness.begin();
  timing.latest_sample = high - lateness.begin();
  // For an even count this is the upper of the two middle values: index 2 of 4.
  auto middle = lateness.begin() + static_cast<std::ptrdiff_t>(lateness.size() / 2);
  std::nth_element(lateness.begin(), middle, lateness.end());
  timing.median_lateness = *middle;
  return timing;
}

FlipTiming measureFlip(const PageFlip& flip) {
  FlipTiming timing;
  // Doubling the time brings it to the unit of kFieldHalfTStates, and the division drops the part
  // within the field. If a field lasted 7 half T-states, a flip at T-state 10 would be at 20:
  // field 2, due at 14, late by 6, printed as 3.0.
  timing.field = 2 * flip.time / kFieldHalfTStates;
  timing.due_half = timing.field * kFieldHalfTStates;
  timing.late_half = 2 * flip.time - timing.due_half;
  return timing;
}

std::string buildPlayReport(const MoviePlayer& player, const std::string& movie_name,
                            int64_t fields_shown, bool flip_list) {
  std::string text;
  appendMovieLines(text, player, movie_name);
  appendFlipSummary(text, player, fields_shown);
  appendSampleLines(text, player);
  appendBreachLines(text, player.breaches);
  // Judged by the total, not by the breaches listed.
  appendFormat(text, "result: %s\n", player.breaches.total == 0 ? "no breach" : "BREACH");
  if (flip_list) appendFlipList(text, player);
  return text;
}
