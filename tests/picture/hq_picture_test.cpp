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

// A still picture whose grain moves a component by less than a camera's grain is drawn from
// the average of its frames; a component that moves farther starts anew at once.
TEST(HqPicture, GrainIsAveragedAndMotionIsNot) {
  buildYjkTable();
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    HqPictureFilter filter;
    auto canvas = makeBlackCanvas();
    std::vector<uint8_t> picture = makeStainedPicture();
    const struct Step {
      uint8_t left;   // the value of every component in the left half
      uint8_t right;  // and in the right half
      uint8_t left_drawn;
      uint8_t right_drawn;
    } kSteps[] = {
        {100, 100, 100, 100},  // the first frame is its own average
        {110, 60, 105, 60},    // grain: half of the step is taken in; motion: all of it
        {101, 70, 103, 65},
        {200, 70, 200, 68},  // 97 is far more than grain
    };
    for (const Step& step : kSteps) {
      paintRectangle(*canvas, 0, 0, 128, kCanvasHeight, {step.left, step.left, step.left});
      paintRectangle(*canvas, 128, 0, 128, kCanvasHeight, {step.right, step.right, step.right});
      convertHqPicture(filter, *canvas, screen8, asVramImage(picture));
      EXPECT_EQ(step.left_drawn, filter.smoothed->bytes[0]);
      EXPECT_EQ(step.right_drawn, filter.smoothed->bytes[kCanvasBytes - 1]);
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
