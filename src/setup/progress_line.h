// The progress of a long run as a terminal shows it: the share of the work done, the time
// since the run started and the time left, estimated from the two, on the line that the run
// rewrites with "\r". Into a file or a pipe nothing of it is written, so that what a script
// reads stays as it always was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

/// A share of the work that is not known (an input that does not tell its length).
constexpr double kShareUnknown = -1.0;

/// Room for a progress text, terminator included.
constexpr size_t kProgressTextBytes = 64;

struct ProgressLine {
  /// The line goes to a terminal; otherwise nothing of the progress is written.
  bool live = false;
  /// When the run's work started.
  std::chrono::steady_clock::time_point start;
  /// Characters of the whole line shown last, which clearProgress covers.
  int shown_chars = 0;
};

/// Starts the clock for progress written to out, shown when out is a terminal.
void startProgress(ProgressLine& progress, FILE* out);

/// The progress text for share (0 to 1, or kShareUnknown) after elapsed_seconds, every field
/// of a fixed width so that a rewritten line covers the one before it:
/// "  41.2%  elapsed  0:00:05  left  0:00:07"; "  elapsed  0:00:05" when the share is
/// unknown, "left  -:--:--" while nothing is done. Times beyond 99:59:59 show as that.
/// Returns the text's length.
int formatProgress(char (&text)[kProgressTextBytes], double share, double elapsed_seconds);

/// On a terminal: writes the progress text for share after the head_chars characters that
/// the caller has already written on the line; the caller ends the line with "\r".
void showProgress(ProgressLine& progress, FILE* out, int head_chars, double share);

/// On a terminal: covers the line shown last with spaces and returns to its start, so that
/// what follows begins on an empty line.
void clearProgress(ProgressLine& progress, FILE* out);
