#include "picture/hq_screen8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "picture/canvas_kinds.h"
#include "picture/canvas_painting.h"
#include "picture/colour_error.h"
#include "picture/screen8.h"

namespace {

int shownLevel(int level, int max) { return (level * 255 + max / 2) / max; }

// Every component value, in each of the three components, gets a level that no other level
// shows more closely, and never one farther than the top bits that the plain conversion keeps.
TEST(HqScreen8, EveryComponentTakesTheNearestLevel) {
  auto canvas = makeBlackCanvas();
  for (int c = 0; c < 256; ++c) {
    paintPixel(*canvas, c, 0, {static_cast<uint8_t>(c), 0, 0});
    paintPixel(*canvas, c, 1, {0, static_cast<uint8_t>(c), 0});
    paintPixel(*canvas, c, 2, {0, 0, static_cast<uint8_t>(c)});
  }
  std::vector<uint8_t> hq = makeStainedPicture();
  std::vector<uint8_t> plain = makeStainedPicture();
  convertHqScreen8(*canvas, asVramImage(hq));
  convertScreen8(*canvas, asVramImage(plain));
  const struct Component {
    int row;
    int shift;
    int max;
  } kComponents[] = {{0, 2, 7}, {1, 5, 7}, {2, 0, 3}};
  for (const Component& k : kComponents) {
    for (int c = 0; c < 256; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << k.row << " value " << c);
      const uint8_t byte = hq[k.row * 256 + c];
      // The other components of a pure colour stay 0.
      EXPECT_EQ(0, byte & ~(k.max << k.shift));
      const int level = (byte >> k.shift) & k.max;
      const int plain_level = (plain[k.row * 256 + c] >> k.shift) & k.max;
      const int distance = std::abs(shownLevel(level, k.max) - c);
      for (int other = 0; other <= k.max; ++other)
        EXPECT_LE(distance, std::abs(shownLevel(other, k.max) - c));
      EXPECT_LE(distance, std::abs(shownLevel(plain_level, k.max) - c));
    }
  }
  // Ties go to the lower level, as cutting would: 0 and 36 lie 18 from 18.
  EXPECT_EQ(0, hq[18] >> 2 & 7);
  EXPECT_EQ(1, hq[19] >> 2 & 7);
}

TEST(HqScreen8, RowsConvertOnTheirOwn) {
  auto canvas = makeBlackCanvas();
  for (size_t i = 0; i < canvas->bytes.size(); ++i) canvas->bytes[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> whole = makeStainedPicture();
  std::vector<uint8_t> banded = makeStainedPicture();
  convertHqScreen8(*canvas, asVramImage(whole));
  convertHqScreen8Rows(*canvas, asVramImage(banded), 0, 100);
  convertHqScreen8Rows(*canvas, asVramImage(banded), 100, kScreenHeight);
  EXPECT_EQ(whole, banded);
}

// The conversion as the processor gets it (eight groups at a time where it has AVX2) gives
// the bytes of the portable one on canvases of every kind, also for counts that are no
// multiple of eight, and writes nothing beside the groups asked for.
TEST(HqScreen8, FastGroupsAreThePortableOnes) {
  std::mt19937 random(8);
  auto canvas = makeBlackCanvas();
  constexpr int kGroups = kVramImageBytes / 4;
  for (const CanvasKind& kind : kCanvasKinds) {
    SCOPED_TRACE(kind.what);
    kind.paint(*canvas, random);
    for (const int count : {kGroups, kGroups - 1, 9, 7, 1}) {
      SCOPED_TRACE(testing::Message() << "groups " << count);
      std::vector<uint8_t> fast = makeStainedPicture();
      std::vector<uint8_t> portable = makeStainedPicture();
      convertHqScreen8Groups(canvas->bytes.data(), count, fast.data());
      convertHqScreen8Pixels(canvas->bytes.data(), 4 * count, portable.data());
      ASSERT_EQ(portable, fast);
      if (count < kGroups) {
        EXPECT_EQ(0xA5, fast[4 * count]);
      }
    }
  }
}

}  // namespace
