#include "picture/screen8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/canvas_painting.h"

namespace {

struct PixelCase {
  Rgb pixel;
  uint8_t byte;
};

const PixelCase kPixelCases[] = {
    {{255, 255, 255}, 0xFF}, {{255, 0, 0}, 0x1C},  {{0, 255, 0}, 0xE0},
    {{0, 0, 255}, 0x03},     {{255, 0, 255}, 0x1F}, {{128, 64, 192}, 0x53},
    // The last values that do not show, and the first that do.
    {{31, 31, 63}, 0x00},    {{32, 32, 64}, 0x25},
};

TEST(Screen8Test, PixelsKeepTheTopBitsOfEachComponent) {
  // Each case stands in a column and row of its own, the last one in the bottom right
  // corner, so a misplaced row or column shows as well as a wrong byte.
  auto canvas = makeBlackCanvas();
  const int kCaseCount = sizeof kPixelCases / sizeof kPixelCases[0];
  auto positionOf = [&](int c) {
    const int x = c == kCaseCount - 1 ? kScreenWidth - 1 : 37 * c;
    const int y = c == kCaseCount - 1 ? kScreenHeight - 1 : 29 * c;
    return y * kScreenWidth + x;
  };
  for (int c = 0; c < kCaseCount; ++c) {
    const int position = positionOf(c);
    paintPixel(*canvas, position % kScreenWidth, position / kScreenWidth, kPixelCases[c].pixel);
  }
  std::vector<uint8_t> picture = makeStainedPicture();
  convertScreen8(*canvas, asVramImage(picture));
  for (int c = 0; c < kCaseCount; ++c) {
    const Rgb& pixel = kPixelCases[c].pixel;
    SCOPED_TRACE(testing::Message() << "pixel " << int(pixel.red) << ", " << int(pixel.green)
                                    << ", " << int(pixel.blue));
    EXPECT_EQ(picture[positionOf(c)], kPixelCases[c].byte);
  }
}

TEST(Screen8Test, BlackMarginConvertsToZero) {
  auto canvas = makeBlackCanvas();
  const int left = 30, top = 20, width = 197, height = 171;
  paintRectangle(*canvas, left, top, width, height, {255, 255, 255});
  std::vector<uint8_t> picture = makeStainedPicture();
  convertScreen8(*canvas, asVramImage(picture));
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      ASSERT_EQ(picture[y * kScreenWidth + x], inside ? 0xFF : 0x00) << "x " << x << " y " << y;
    }
  }
}

}  // namespace
