#include "picture/hq_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture/canvas_painting.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/yjk_table.h"

namespace {

std::vector<uint8_t> convertSmoothed(const HqPictureFilter& filter, bool screen8) {
  std::vector<uint8_t> picture = makeStainedPicture();
  if (screen8) {
    convertHqScreen8(*filter.smoothed, asVramImage(picture));
  } else {
    convertHqScreen12(*filter.smoothed, asVramImage(picture));
  }
  return picture;
}

// Grain (pixels of a group moving apart by less than a camera's grain) is averaged; a
// component that moves farther, or a group that moves the same way as a whole (a fade),
// starts anew at once.
TEST(HqPicture, GrainIsAveragedAndMotionIsNot) {
  buildYjkTable();
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    HqPictureFilter filter;
    auto canvas = makeBlackCanvas();
    std::vector<uint8_t> picture = makeStainedPicture();
    const struct Step {
      uint8_t even;  // every component of the pixels in even columns
      uint8_t odd;   // and in odd columns
      uint8_t even_drawn;
      uint8_t odd_drawn;
    } kSteps[] = {
        {100, 100, 100, 100},  // the first frame is its own average
        {110, 90, 105, 95},    // grain: half of each step is taken in
        {101, 99, 103, 97},
        {113, 113, 113, 113},  // steps of 10 and 16 together: the group moves
        {200, 26, 200, 26},    // steps of 87 apart: each far more than grain
        {200, 26, 200, 26},    // nothing changes: the groups keep their bytes
    };
    for (const Step& step : kSteps) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const uint8_t v = x % 2 == 0 ? step.even : step.odd;
        paintRectangle(*canvas, x, 0, 1, kCanvasHeight, {v, v, v});
      }
      convertHqPicture(filter, *canvas, screen8, asVramImage(picture));
      EXPECT_EQ(step.even_drawn, filter.smoothed->bytes[0]);
      EXPECT_EQ(step.odd_drawn, filter.smoothed->bytes[kCanvasBytes - 1]);
      // The picture is the nearest-colour conversion of the averages, in every band of rows,
      // whether a group was converted again or kept.
      EXPECT_EQ(convertSmoothed(filter, screen8), picture);
    }
    // A change in the last pixel of a group alone is converted too.
    paintPixel(*canvas, 3, 0, {0, 0, 255});
    convertHqPicture(filter, *canvas, screen8, asVramImage(picture));
    EXPECT_EQ(convertSmoothed(filter, screen8), picture);
  }
}

}  // namespace
