/*
 * Appends a progress text to a terminal line that is rewritten in place, and blanks that line on
 * request. startProgress has to run first, since it sets the clock and the live flag without which
 * showProgress and clearProgress return at once. showProgress records the length of the whole
 * line, and clearProgress uses it to know how much to blank.
 */
#include "setup/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
/// The longest time shown, 99:59:59: the hours keep two digits.
constexpr double kLongestShownSeconds = 100.0 * kSecondsPerHour - 1.0;

/// Whole seconds as " h:mm:ss" in two digits of hours.
int formatDuration(char* text, size_t room, double seconds) {
  // Clamped before the cast, because a tiny share can give an estimate that no int holds.
  const int whole = static_cast<int>(std::clamp(std::floor(seconds), 0.0, kLongestShownSeconds));
  return std::snprintf(text, room, "%2d:%02d:%02d", whole / kSecondsPerHour,
                       whole / kSecondsPerMinute % kSecondsPerMinute, whole % kSecondsPerMinute);
}

double elapsedSeconds(const ProgressLine& progress) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
}

}  // namespace

void startProgress(ProgressLine& progress, FILE* out) {
  progress.live = isatty(fileno(out)) != 0;
  progress.start = std::chrono::steady_clock::now();
  progress.shown_chars = 0;
}

int formatProgress(char (&text)[kProgressTextBytes], double share, double elapsed_seconds) {
  char elapsed[16];
  formatDuration(elapsed, sizeof elapsed, elapsed_seconds);
  // Negated so that a NaN share lands here too, along with kShareUnknown.
  if (!(share >= 0.0)) return std::snprintf(text, sizeof text, "  elapsed %s", elapsed);
  share = std::min(share, 1.0);
  // The time left at the pace so far: what is done took the time elapsed.
  char left[16] = " -:--:--";
  // A quarter done after 10 s leaves 10 * 0.75 / 0.25 = 30 s; a share of 0 would divide by zero
  // and keeps the dashes.
  if (share > 0.0) formatDuration(left, sizeof left, elapsed_seconds * (1.0 - share) / share);
  // Rounded down, so that 100% means done.
  const double per_mille = std::floor(share * 1000.0);
  return std::snprintf(text, sizeof text, "  %5.1f%%  elapsed %s  left %s", per_mille / 10.0,
                       elapsed, left);
}

void showProgress(ProgressLine& progress, FILE* out, int head_chars, double share) {
  if (!progress.live) return;
  char text[kProgressTextBytes];
  const int length = formatProgress(text, share, elapsedSeconds(progress));
  std::fputs(text, out);
  progress.shown_chars = head_chars + std::max(length, 0);
}

void clearProgress(ProgressLine& progress, FILE* out) {
  if (!progress.live || progress.shown_chars == 0) return;
  std::fprintf(out, "\r%*s\r", progress.shown_chars, "");
  std::fflush(out);
  // A second call in a row then writes nothing.
  progress.shown_chars = 0;
}
