// The options of /compare, as the command line hands them to the meter.
#pragma once

#include <cstdint>
#include <string>

#include "setup/settings.h"

/// The input video that /compare judges the movie against, and how the converter was told
/// to place it on the screen (its /scale, /size, /a, /start, /ss and /vf).
struct CompareOptions {
  /// True when /compare was given.
  bool requested = false;
  std::wstring input_path;
  double scale = 1.0;
  int32_t output_width = kNotGiven;
  int32_t output_height = kNotGiven;
  bool aspect_correction = false;
  int32_t start_frame = 0;
  /// Seconds; kTimeNotGiven when no /ss was given. Beats start_frame.
  double start_time = kTimeNotGiven;
  /// The filter graph of /vf; empty when none was given.
  std::wstring video_filter{};
  /// The movie was converted with "/loud": its sound is judged against the leveled track.
  bool loudness_correction = false;
};
