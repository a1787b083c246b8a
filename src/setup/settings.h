// The job's one settings record, filled from the command line and completed by the job.
#pragma once

#include <cstdint>
#include <vector>

#include "setup/msx_models.h"
#include "vdp/video_field.h"

/// Marks a time, width or height that the command line did not give.
constexpr int kNotGiven = -1;
constexpr double kTimeNotGiven = -1.0;
constexpr int32_t kDefaultEndFrame = 0x7FFFFFFF;
/// The movie of a run on one input when the command line names none.
constexpr const wchar_t* kDefaultMovieName = L"IMAGE.QVN";

struct ConversionSettings {
  /// The input video of the conversion; points into the command-line arguments. The parser
  /// sets the last input named, a run on several inputs each in turn. Null when none was named.
  const wchar_t* input_path = nullptr;
  /// Every input file that the command line names, in order; each becomes a movie of its own
  /// when there are several. Point into the arguments.
  std::vector<const wchar_t*> inputs;
  /// The command line asks for the usage text (--help, -h or /?).
  bool usage_asked = false;
  /// The movie file to write; points into the arguments, or "IMAGE.QVN". With several inputs,
  /// "/out" names the folder that their movies go into.
  const wchar_t* output_path = nullptr;
  /// Text stored in the movie header, or null.
  const wchar_t* comment = nullptr;
  int32_t start_frame = 0;
  int32_t end_frame = kDefaultEndFrame;
  /// Seconds from "/ss" and "/to"; -1 when not given.
  double start_time = kTimeNotGiven;
  double end_time = kTimeNotGiven;
  /// Picture size in pixels; -1 when not given.
  int32_t output_width = kNotGiven;
  int32_t output_height = kNotGiven;
  /// The picture size that the output rectangle is fitted to: the first picture's, as the
  /// decoder (or "/vf" and the turn upright) gives it. A frame of another shape is fitted
  /// inside the rectangle with its own proportions. 0 until the fit: every frame then fills
  /// the rectangle.
  int32_t picture_width = 0;
  int32_t picture_height = 0;
  /// Top left corner of the picture on the 256 x 212 screen, in pixels.
  int32_t position_x = 0;
  int32_t position_y = 0;
  /// Fraction of the picture area (1.0 = the whole fitted picture).
  double scale = 1.0;
  bool screen8 = false;
  bool aspect_correction = false;
  bool normalize_volume = false;
  /// The sound brought to a listening level by its loudness, its peaks limited ("/loud");
  /// it takes the place of "/vol" when both are given.
  bool loudness_correction = false;
  /// The encoder that spends every frame's time on what is most visible, in the nearest
  /// colours ("/hq").
  bool hq = false;
  /// "/hq" with the V9958's command engine copying what moved on screen ("/blit").
  bool blit = false;
  /// The FFmpeg filter graph of "/vf" (libavfilter's syntax), applied to every decoded frame
  /// before the fit; points into the arguments. Null when none was given.
  const wchar_t* video_filter = nullptr;
  /// The model that the movie is timed for ("/msx"); null for the common timing, one wait
  /// state on every instruction that writes a VDP port.
  const MsxModel* msx_model = nullptr;
  /// The video field that the movie is timed on: the 60 Hz one, or the 50 Hz one ("/50hz")
  /// for a V9958 that runs at 50 Hz.
  VideoField video_field = k60HzField;
  /// Frames per second of the input's video stream.
  double frame_rate = 30.0;
};
