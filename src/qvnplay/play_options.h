// The player's command line: the movie file and the options that say what to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

struct PlayOptions {
  /// The movie file; empty when none was named.
  std::wstring movie_path;
  /// Files to write; empty when not asked for.
  std::wstring preview_path;
  std::wstring report_path;
  std::wstring wav_path;
  /// Frames shown (0 = the first picture, n = the picture after the n-th page flip) to
  /// write as PNG stills.
  std::vector<int64_t> png_frames;
  /// Pictures at double size, with the MSX's 8:7 pixel aspect.
  bool double_size = false;
  CompareOptions compare;
};

enum class ParseOutcome { Run, Usage, Invalid };

/// Reads the arguments after the program's name. Invalid gives the message to print.
ParseOutcome parsePlayOptions(const std::vector<std::wstring>& args, PlayOptions& options,
                              std::wstring& message);

/// The help text, with %ls for the program's name.
extern const wchar_t kPlayUsageFormat[];

/// The name of the PNG still of a frame shown.
std::string pngStillName(int64_t frame);
