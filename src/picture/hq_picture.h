// The picture of a frame for "/hq": the canvas with the grain of still parts averaged out over
// the frames, in the nearest colours of the screen mode.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/canvas.h"
#include "picture/vram_image.h"

/// What the picture step keeps from frame to frame: every canvas component averaged over the
/// frames in which it stayed near its average. Frames must pass through it in order.
struct HqPictureFilter {
  std::vector<float> average;
  /// The canvas drawn from the averages (until the next frame is taken in, that of the frame
  /// before), and its picture.
  std::unique_ptr<Canvas> smoothed;
  std::vector<uint8_t> previous_picture;
  /// Per row of the screen: it has been through a frame (its averages hold something).
  std::vector<uint8_t> primed_rows;
};

/// Converts canvas (the next frame) into out, in screen 8 when screen8 is set, else screen
/// 12. A component that moves less than the grain of a camera from its average is drawn
/// from the average, which takes in the new value by half; one that moves more, or whose
/// group of four pixels moves the same way as a whole, starts anew.
void convertHqPicture(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out);

/// Gives the filter its buffers; convertHqPicture does it when they are missing.
void startHqPictureFilter(HqPictureFilter& filter);

/// The same as convertHqPicture for the rows first_row to before end_row of the picture alone
/// (the filter must be started). Rows depend only on their own past: bands of rows may be
/// converted on threads of their own, each band passing through its frames in order.
void convertHqRows(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out,
                   int first_row, int end_row);

/// The same in plain C++ for every processor, one group at a time.
void convertHqRowsPortable(HqPictureFilter& filter, const Canvas& canvas, bool screen8,
                           VramImage out, int first_row, int end_row);

/// The error of every group of four pixels of picture in the rows first_row to before
/// end_row against canvas (the colour error of the screen mode), into errors, one per group
/// of the screen, in address order.
void measureHqRows(const Canvas& canvas, bool screen8, ConstVramImage picture, int first_row,
                   int end_row, uint32_t* errors);
