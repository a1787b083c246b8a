#include "picture/hq_screen12.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture/canvas_painting.h"
#include "picture/colour_error.h"
#include "picture/screen12.h"
#include "picture/yjk_table.h"

namespace {

constexpr int kGroups = kVramImageBytes / 4;

uint32_t errorOfGroup(const std::vector<uint8_t>& picture, const Canvas& canvas, int g) {
  return groupErrorScreen12(&picture[4 * g], canvas.bytes.data() + 12 * g);
}

struct Conversions {
  std::vector<uint8_t> plain = makeStainedPicture();
  std::vector<uint8_t> hq = makeStainedPicture();
};

Conversions convertBoth(const Canvas& canvas) {
  buildYjkTable();
  Conversions c;
  convertScreen12(canvas, asVramImage(c.plain));
  convertHqScreen12(canvas, asVramImage(c.hq));
  return c;
}

// Canvases of every kind of content: noise, smooth ramps, and groups of a few colours.
TEST(HqScreen12, NeverFartherFromTheCanvasThanThePlainConversion) {
  std::mt19937 random(7);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    auto canvas = makeBlackCanvas();
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        Rgb colour{};
        if (kind == 0) {
          colour = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                    static_cast<uint8_t>(random())};
        } else if (kind == 1) {
          colour = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y)};
        } else {
          const uint8_t palette[4] = {0, 255, 128, 37};
          colour = {palette[random() % 4], palette[random() % 4], palette[random() % 4]};
        }
        paintPixel(*canvas, x, y, colour);
      }
    }
    const Conversions c = convertBoth(*canvas);
    uint64_t plain_total = 0;
    uint64_t hq_total = 0;
    for (int g = 0; g < kGroups; ++g) {
      ASSERT_LE(errorOfGroup(c.hq, *canvas, g), errorOfGroup(c.plain, *canvas, g)) << "group " << g;
      plain_total += errorOfGroup(c.plain, *canvas, g);
      hq_total += errorOfGroup(c.hq, *canvas, g);
    }
    // On smooth pictures, rounding where the plain conversion truncates is worth over a
    // quarter of its error; where the four pixels of a group differ wildly, less.
    EXPECT_LT(hq_total, kind == 1 ? plain_total * 3 / 4 : plain_total * 19 / 20);
  }
}

// Groups of one colour: the corners of the colour cube and greys. Black, white and the
// greys of the 5-bit levels show exactly; the plain conversion shows white as 246, 246, 255.
TEST(HqScreen12, CornerColours) {
  const struct Case {
    Rgb colour;
    bool exact;
  } kCases[] = {
      {{0, 0, 0}, true},      {{255, 255, 255}, true},  {{255, 0, 0}, false},
      {{0, 255, 0}, false},   {{0, 0, 255}, false},     {{255, 255, 0}, false},
      {{0, 255, 255}, false}, {{255, 0, 255}, false},   {{132, 132, 132}, true},
      {{8, 8, 8}, true},      {{247, 247, 247}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue});
    auto canvas = makeBlackCanvas();
    paintRectangle(*canvas, 0, 0, 4, 1, c.colour);
    const Conversions both = convertBoth(*canvas);
    EXPECT_LE(errorOfGroup(both.hq, *canvas, 0), errorOfGroup(both.plain, *canvas, 0));
    if (c.exact) {
      EXPECT_EQ(0u, errorOfGroup(both.hq, *canvas, 0));
    }
    // The black rest of the canvas stays 0x00.
    EXPECT_EQ(std::vector<uint8_t>(kVramImageBytes - 4, 0),
              std::vector<uint8_t>(both.hq.begin() + 4, both.hq.end()));
  }
  auto white = makeBlackCanvas();
  paintRectangle(*white, 0, 0, 4, 1, {255, 255, 255});
  EXPECT_GT(errorOfGroup(convertBoth(*white).plain, *white, 0), 0u);
}

TEST(HqScreen12, RowsConvertOnTheirOwn) {
  std::mt19937 random(3);
  auto canvas = makeBlackCanvas();
  for (auto& b : canvas->bytes) b = static_cast<uint8_t>(random());
  const Conversions whole = convertBoth(*canvas);
  std::vector<uint8_t> banded = makeStainedPicture();
  for (int first = 0; first < kScreenHeight; first += 53)
    convertHqScreen12Rows(*canvas, asVramImage(banded), first, std::min(first + 53, kScreenHeight));
  EXPECT_EQ(whole.hq, banded);
}

}  // namespace
