#include "picture/hq_screen12.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "picture/canvas_kinds.h"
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

/// The first group whose four bytes differ between two pictures, or -1.
int firstDifferentGroup(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (int g = 0; g < kGroups; ++g) {
    if (!std::equal(&a[4 * g], &a[4 * g] + 4, &b[4 * g])) return g;
  }
  return -1;
}

// The conversion as the processor gets it (eight groups at a time where it has AVX2) gives
// the bytes of the portable one, group for group, on canvases of every kind.
TEST(HqScreen12, FastGroupsAreThePortableOnes) {
  buildYjkTable();
  std::mt19937 random(21);
  auto canvas = makeBlackCanvas();
  for (const CanvasKind& kind : kCanvasKinds) {
    SCOPED_TRACE(kind.what);
    for (int round = 0; round < 4; ++round) {
      kind.paint(*canvas, random);
      std::vector<uint8_t> fast = makeStainedPicture();
      std::vector<uint8_t> portable = makeStainedPicture();
      convertHqScreen12Groups(canvas->bytes.data(), kGroups, fast.data());
      convertHqScreen12GroupsPortable(canvas->bytes.data(), kGroups, portable.data());
      ASSERT_EQ(-1, firstDifferentGroup(portable, fast)) << "round " << round;
    }
  }
}

// Flat groups of colours all over the colour cube (every component in steps of 3, so that
// both sides of every level's edge come up), and groups that mix a colour with its
// neighbours in the cube, where the candidates lie closest together.
TEST(HqScreen12, FastGroupsAreThePortableOnesAllOverTheColourCube) {
  buildYjkTable();
  auto canvas = makeBlackCanvas();
  constexpr int kStep = 3;
  constexpr int kValues = 256 / kStep + 1;
  int group = 0;
  int colour = 0;
  const auto convertAndCompare = [&] {
    std::vector<uint8_t> fast = makeStainedPicture();
    std::vector<uint8_t> portable = makeStainedPicture();
    convertHqScreen12Groups(canvas->bytes.data(), kGroups, fast.data());
    convertHqScreen12GroupsPortable(canvas->bytes.data(), kGroups, portable.data());
    ASSERT_EQ(-1, firstDifferentGroup(portable, fast)) << "colours before " << colour;
  };
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed with neighbours" : "flat");
    for (colour = 0; colour < kValues * kValues * kValues; ++colour) {
      const int base[3] = {colour / (kValues * kValues) * kStep, colour / kValues % kValues * kStep,
                           colour % kValues * kStep};
      for (int i = 0; i < 12; ++i) {
        const int v = base[i % 3] + (mixed ? (i * 7 + colour) % 5 - 2 : 0);
        canvas->bytes[group * 12 + i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
      if (++group == kGroups) {
        convertAndCompare();
        group = 0;
      }
    }
    convertAndCompare();
  }
}

// Counts and starts that are no multiple of eight: the groups after the last eight are the
// portable code's, and nothing beside the groups asked for is written.
TEST(HqScreen12, GroupsOfAnyCountAndStart) {
  buildYjkTable();
  std::mt19937 random(5);
  auto canvas = makeBlackCanvas();
  kCanvasKinds[0].paint(*canvas, random);
  for (const int start : {0, 1, 7, 13}) {
    for (const int count : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65}) {
      SCOPED_TRACE(testing::Message() << "start " << start << " count " << count);
      std::vector<uint8_t> fast = makeStainedPicture();
      std::vector<uint8_t> portable = makeStainedPicture();
      convertHqScreen12Groups(canvas->bytes.data() + 12 * start, count, &fast[4 * start]);
      convertHqScreen12GroupsPortable(canvas->bytes.data() + 12 * start, count,
                                      &portable[4 * start]);
      EXPECT_EQ(portable, fast);
      EXPECT_EQ(0xA5, fast[4 * (start + count)]);
    }
  }
}

}  // namespace
