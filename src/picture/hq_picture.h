// The picture of a frame for "/hq": the canvas with the grain of still parts averaged out over
// the frames, in the nearest colours of the screen mode.
#pragma once

#include <memory>
#include <vector>

#include "media/canvas.h"
#include "picture/vram_image.h"

/// What the picture step keeps from frame to frame: every canvas component averaged over the
/// frames in which it stayed near its average. Frames must pass through it in order.
struct HqPictureFilter {
  std::vector<float> average;
  /// The canvas drawn from the averages, that of the frame before, and its picture.
  std::unique_ptr<Canvas> smoothed;
  std::unique_ptr<Canvas> previous;
  std::vector<uint8_t> previous_picture;
  bool primed = false;
};

/// Converts canvas (the next frame) into out, in screen 8 when screen8 is set, else screen
/// 12. A component that moves less than the grain of a camera from its average is drawn
/// from the average, which takes in the new value by half; one that moves more, or whose
/// group of four pixels moves the same way as a whole, starts anew.
void convertHqPicture(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out);
