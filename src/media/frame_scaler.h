// Scaling a decoded video frame onto the canvas, with a scaler that is kept from frame to
// frame.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media/canvas.h"
#include "media/ffmpeg_handles.h"
#include "setup/settings.h"

struct AVFrame;

/// The scaler and its destination picture (w x h RGB24, packed, line size 3 x w). Both are
/// built for the first frame and kept while the frames' size and pixel format and the output
/// size stay; a change builds them anew. One per thread that scales.
struct FrameScaler {
  ScalerPtr context;
  AvMemoryPtr picture;
  int picture_stride = 0;
  /// What the context was built for.
  int source_width = 0;
  int source_height = 0;
  AVPixelFormat source_format = AV_PIX_FMT_NONE;
  int output_width = 0;
  int output_height = 0;
};

/// Why a frame could not be placed on the canvas, with what its message shows.
enum class PlacementFailure : int { None = 0, NoDestination, NotScalable };

struct FramePlacement {
  PlacementFailure failure = PlacementFailure::None;
  /// NoDestination: the output size; NotScalable: the frame's size and pixel format.
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
};

/// Scales frame (RGB24, bicubic) to the output rectangle of the canvas: the whole of it, or,
/// for a frame of another shape than the picture that the rectangle was fitted to, the part
/// that keeps the frame's proportions, with black around it (frameRectangle). Prints
/// nothing: a failure is described in the result, for printPlacementFailure on the thread
/// that prints.
FramePlacement placeFrameOnCanvas(FrameScaler& scaler, const AVFrame& frame,
                                  const ConversionSettings& settings, Canvas& canvas);

/// Prints the message of a failed placement; nothing for a placement that succeeded.
void printPlacementFailure(const FramePlacement& placement);

/// Releases the scaler and its picture.
void releaseFrameScaler(FrameScaler& scaler);
