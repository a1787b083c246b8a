// The next picture of the movie: fetch a frame onto the canvas and convert it.
#pragma once

#include "media/canvas.h"
#include "media/media_source.h"
#include "picture/hq_picture.h"
#include "picture/vram_image.h"
#include "setup/settings.h"

/// Converts the canvas into out, in screen 8 when settings.screen8 is set, else screen 12.
void convertCanvas(const ConversionSettings& settings, const Canvas& canvas, VramImage out);

/// Fetches the next video frame onto the canvas and converts it into out, in screen 8 when
/// settings.screen8 is set, else screen 12. Returns 0, or -1 when the video has no further
/// frame (out is then untouched).
int convertNextFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas,
                     VramImage out);

/// The same for "/hq": the fetched frame goes through filter into out.
int convertNextHqFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas,
                       HqPictureFilter& filter, VramImage out);
