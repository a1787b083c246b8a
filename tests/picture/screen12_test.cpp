#include "picture/screen12.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "picture/yjk_table.h"
#include "picture/canvas_painting.h"

namespace {

struct GroupCase {
  Rgb pixels[4];
  uint8_t bytes[4];
  const char* what;
};

const GroupCase kGroupCases[] = {
    {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0x00, 0x00, 0x00, 0x00}, "black"},
    {{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, {0x00, 0x00, 0x00, 0x00}, "low bits"},
    {{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
     {0xDB, 0xD8, 0xDB, 0xD8}, "white: Y 27, J 3, K 3"},
    {{{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, {0x39, 0x3F, 0x3F, 0x3A},
     "red: Y 7, J 23, K -7"},
    {{{0, 255, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}}, {0x1B, 0x1B, 0x1D, 0x1F},
     "green: Y 3, J -3, K 27"},
    {{{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}}, {0x79, 0x7E, 0x79, 0x7E},
     "blue: Y 15, J -15, K -15 (not -16)"},
    {{{255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 255, 0}}, {0x5B, 0x5A, 0x5B, 0x5A},
     "yellow: Y 11, J 19, K 19"},
    {{{0, 255, 255}, {0, 255, 255}, {0, 255, 255}, {0, 255, 255}}, {0x9B, 0x99, 0x9D, 0x9D},
     "cyan: Y 19, J -19, K 11"},
    {{{255, 0, 255}, {255, 0, 255}, {255, 0, 255}, {255, 0, 255}}, {0xB9, 0xBD, 0xBF, 0xB8},
     "magenta: Y 23, J 7, K -23"},
    {{{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
     {0x72, 0x70, 0x72, 0x70}, "grey: Y 14, J 2, K 2"},
    {{{255, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0x3F, 0x07, 0x05, 0x00},
     "one red: J 23 / 4 = 5, K -7 / 4 = -1"},
    {{{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}, {0xD9, 0x00, 0xD9, 0x00},
     "white, black, white, black: J = K = 6 / 4 = 1"},
    // Negative group sums that do not divide evenly: a shift would give -4.
    {{{0, 0, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0x7D, 0x07, 0x05, 0x07},
     "one blue: J = K = -15 / 4 = -3"},
    // Each pixel's chroma is 15 / 8 = 1 before the group divides: 3 / 4 = 0, where the sum
    // of the three dividends would give 45 / 32 = 1.
    {{{24, 24, 0}, {24, 24, 0}, {24, 24, 0}, {0, 0, 0}}, {0x08, 0x08, 0x08, 0x00},
     "pixels truncated first: J = K = 3 / 4 = 0"},
};

constexpr int kGroupCount = sizeof kGroupCases / sizeof kGroupCases[0];

void paintGroup(Canvas& canvas, int row, int group, const GroupCase& c) {
  for (int i = 0; i < 4; ++i) paintPixel(canvas, 4 * group + i, row, c.pixels[i]);
}

void expectGroupBytes(const std::vector<uint8_t>& picture, int row, int group,
                      const GroupCase& c) {
  const uint8_t* bytes = picture.data() + row * kScreenWidth + 4 * group;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << "byte " << i;
}

TEST(Screen12Test, GroupsGiveTheirBytes) {
  // The cases stand side by side at the start of the top row and the end of the bottom row,
  // so a group that read its neighbour's pixels, or a misplaced row, shows.
  buildYjkTable();
  auto canvas = makeBlackCanvas();
  for (int c = 0; c < kGroupCount; ++c) {
    paintGroup(*canvas, 0, c, kGroupCases[c]);
    paintGroup(*canvas, kScreenHeight - 1, 63 - c, kGroupCases[c]);
  }
  std::vector<uint8_t> picture = makeStainedPicture();
  convertScreen12(*canvas, asVramImage(picture));
  for (int c = 0; c < kGroupCount; ++c) {
    SCOPED_TRACE(kGroupCases[c].what);
    expectGroupBytes(picture, 0, c, kGroupCases[c]);
    expectGroupBytes(picture, kScreenHeight - 1, 63 - c, kGroupCases[c]);
  }
}

TEST(Screen12Test, BlackMarginConvertsToZero) {
  buildYjkTable();
  auto canvas = makeBlackCanvas();
  const int left = 64, top = 50, width = 128, height = 112;
  paintRectangle(*canvas, left, top, width, height, {255, 255, 255});
  std::vector<uint8_t> picture = makeStainedPicture();
  convertScreen12(*canvas, asVramImage(picture));
  const uint8_t kWhiteGroup[4] = {0xDB, 0xD8, 0xDB, 0xD8};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      ASSERT_EQ(picture[y * kScreenWidth + x], inside ? kWhiteGroup[x % 4] : 0x00)
          << "x " << x << " y " << y;
    }
  }
}

/// Luminance and chroma of one pixel from its 5-bit levels, as the colour model defines them.
struct PixelYjk {
  int y;
  int j;
  int k;
};

PixelYjk pixelYjk(int red, int green, int blue) {
  const int weighted = green + 2 * red + 4 * blue;
  return {weighted / 8, (8 * red - weighted) / 8, (8 * green - weighted) / 8};
}

TEST(Screen12Test, NoGroupLandsOnAMergedTableEntry) {
  // Over every group of four 5-bit colours: the group's chroma depends only on the sum of
  // its pixels' chroma, so it is enough to know which chroma sums three pixels can make and
  // which luminances go with each chroma of the fourth. Each (Y, J, K) that some group can
  // produce must find its own Y in the table.
  buildYjkTable();
  const uint8_t* table = yjkTable();
  constexpr int kOffset1 = 32, kSize1 = 64;     // one pixel's chroma, -32..31
  constexpr int kOffset3 = 96, kSize3 = 192;    // three pixels' chroma sum, -96..95
  std::vector<uint32_t> luminances(kSize1 * kSize1, 0);  // bit Y set: a pixel has Y here
  for (int red = 0; red < 32; ++red) {
    for (int green = 0; green < 32; ++green) {
      for (int blue = 0; blue < 32; ++blue) {
        const PixelYjk p = pixelYjk(red, green, blue);
        ASSERT_LE(p.y, 27);
        luminances[(p.j + kOffset1) * kSize1 + p.k + kOffset1] |= 1u << p.y;
      }
    }
  }
  struct Chroma {
    int j;
    int k;
  };
  std::vector<Chroma> one;
  for (int j = 0; j < kSize1; ++j) {
    for (int k = 0; k < kSize1; ++k) {
      if (luminances[j * kSize1 + k] != 0) one.push_back({j - kOffset1, k - kOffset1});
    }
  }
  std::vector<Chroma> sums = one;
  for (int pixels = 2; pixels <= 3; ++pixels) {
    std::vector<bool> reached(kSize3 * kSize3, false);
    for (const Chroma& a : sums) {
      for (const Chroma& b : one) reached[(a.j + b.j + kOffset3) * kSize3 + a.k + b.k + kOffset3] = true;
    }
    sums.clear();
    for (int j = 0; j < kSize3; ++j) {
      for (int k = 0; k < kSize3; ++k) {
        if (reached[j * kSize3 + k]) sums.push_back({j - kOffset3, k - kOffset3});
      }
    }
  }
  std::vector<uint32_t> group_luminances(kSize1 * kSize1, 0);
  for (const Chroma& own : one) {
    const uint32_t own_luminances = luminances[(own.j + kOffset1) * kSize1 + own.k + kOffset1];
    for (const Chroma& others : sums) {
      const int j = (own.j + others.j) / 4;
      const int k = (own.k + others.k) / 4;
      group_luminances[(j + kOffset1) * kSize1 + k + kOffset1] |= own_luminances;
    }
  }
  for (int j = -32; j <= 31; ++j) {
    for (int k = -32; k <= 31; ++k) {
      const uint32_t ys = group_luminances[(j + kOffset1) * kSize1 + k + kOffset1];
      for (int y = 0; y < 32; ++y) {
        if ((ys >> y & 1) == 0) continue;
        ASSERT_EQ(table[yjkTableIndex(y, j, k)], y) << "Y " << y << " J " << j << " K " << k;
      }
    }
  }
}

TEST(Screen12Test, RandomPixelsKeepTheirOwnLuminance) {
  buildYjkTable();
  auto canvas = makeBlackCanvas();
  std::mt19937 random(12);
  for (uint8_t& byte : canvas->bytes) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> picture = makeStainedPicture();
  convertScreen12(*canvas, asVramImage(picture));
  for (int p = 0; p < kVramImageBytes; ++p) {
    const uint8_t* rgb = &canvas->bytes[p * kCanvasPixelBytes];
    const int luminance = pixelYjk(rgb[0] >> 3, rgb[1] >> 3, rgb[2] >> 3).y;
    ASSERT_EQ(picture[p] >> 3, luminance) << "pixel " << p;
  }
}

}  // namespace
