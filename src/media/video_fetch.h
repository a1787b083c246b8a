// The next decoded video frame, scaled to the output size and placed on the canvas.
#pragma once

#include "media/canvas.h"
#include "media/media_source.h"
#include "setup/settings.h"

/// Decodes the next frame of the video source into source.frame, in the decoder's output
/// order; at the end of the input the decoder is drained of the frames it still holds. A
/// source that watches for damage (a threaded decoder) is opened again with one decoder
/// thread at the first sign of it, and goes on from the same frame with the one-thread
/// decoder's pictures. Returns 0, or -1 when the video has no further frame.
int receiveVideoFrame(MediaSource& source);

/// Decodes the next frame of the video source and writes it, scaled to output_width x
/// output_height (RGB24, bicubic), into the output rectangle of the canvas. Returns 0, or -1
/// when the video has no further frame (the canvas is then unchanged).
int fetchVideoFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas);
