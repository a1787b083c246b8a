// The player's command line: the movie file and the options that say what to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvnplay/meter/compare_options.h"
#include "setup/msx_models.h"
#include "vdp/video_field.h"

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
  /// Moments to write as PNG stills, the picture on screen then: milliseconds from the
  /// stream's first byte.
  std::vector<int64_t> png_times_ms;
  /// Pictures at double size, with the MSX's 8:7 pixel aspect.
  bool double_size = false;
  /// The model whose VDP wait the play is timed for ("/msx"); null for the common one.
  const MsxModel* msx_model = nullptr;
  /// The VDP's video field that the play is timed on: the 60 Hz one, or the 50 Hz one
  /// ("/50hz") of a V9958 that runs at 50 Hz, for a movie made with qvnconv /50hz.
  VideoField video_field = k60HzField;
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

/// The name of the PNG still of a moment: "time_5.000s.png" for 5 s.
std::string pngTimeStillName(int64_t milliseconds);
