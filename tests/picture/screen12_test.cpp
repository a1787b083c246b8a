#include "picture/screen12.h"

#include <gtest/gtest.h>

#include <array>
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

struct Chroma {
  int j;
  int k;
};

/// A dense (J, K) grid around zero, size x size.
struct ChromaGrid {
  int size;
  std::vector<uint32_t> cells;

  explicit ChromaGrid(int grid_size) : size(grid_size), cells(grid_size * grid_size, 0) {}
  uint32_t& at(int j, int k) { return cells[(j + size / 2) * size + k + size / 2]; }
  std::vector<Chroma> filled() const {
    std::vector<Chroma> chromas;
    for (int i = 0; i < size * size; ++i) {
      if (cells[i] != 0) chromas.push_back({i / size - size / 2, i % size - size / 2});
    }
    return chromas;
  }
};

/// For every chroma that a single pixel can have, the set of its luminances (bit Y).
ChromaGrid pixelLuminancesByChroma() {
  ChromaGrid grid(64);
  for (int red = 0; red < 32; ++red) {
    for (int green = 0; green < 32; ++green) {
      for (int blue = 0; blue < 32; ++blue) {
        const PixelYjk p = pixelYjk(red, green, blue);
        grid.at(p.j, p.k) |= 1u << p.y;
      }
    }
  }
  return grid;
}

/// The chroma sums that three pixels can make.
std::vector<Chroma> chromaSumsOfThree(const std::vector<Chroma>& one) {
  std::vector<Chroma> sums = one;
  for (int pixels = 2; pixels <= 3; ++pixels) {
    ChromaGrid reached(192);
    for (const Chroma& a : sums) {
      for (const Chroma& b : one) reached.at(a.j + b.j, a.k + b.k) = 1;
    }
    sums = reached.filled();
  }
  return sums;
}

TEST(Screen12Test, NoGroupLandsOnAMergedTableEntry) {
  // Over every group of four 5-bit colours. The group's chroma depends only on the sum of
  // its pixels' chroma, so it is enough to know which sums three pixels can make and which
  // luminances go with each chroma of the fourth. Every (Y, J, K) that a group can produce
  // must lie inside the table and find its own Y there.
  buildYjkTable();
  const uint8_t* table = yjkTable();
  ChromaGrid luminances = pixelLuminancesByChroma();
  const std::vector<Chroma> one = luminances.filled();
  const std::vector<Chroma> others = chromaSumsOfThree(one);
  ChromaGrid group_luminances(64);
  for (const Chroma& own : one) {
    const uint32_t own_luminances = luminances.at(own.j, own.k);
    ASSERT_LT(own_luminances, 1u << 28) << "no pixel gets a Y above 27";
    for (const Chroma& rest : others) {
      const int j = (own.j + rest.j) / 4;
      const int k = (own.k + rest.k) / 4;
      ASSERT_TRUE(j >= -32 && j <= 31 && k >= -32 && k <= 31) << "J " << j << " K " << k;
      group_luminances.at(j, k) |= own_luminances;
    }
  }
  for (const Chroma& group : group_luminances.filled()) {
    const uint32_t ys = group_luminances.at(group.j, group.k);
    for (int y = 0; y < 32; ++y) {
      if ((ys >> y & 1) == 0) continue;
      ASSERT_EQ(table[yjkTableIndex(y, group.j, group.k)], y)
          << "Y " << y << " J " << group.j << " K " << group.k;
    }
  }
}

/// The four bytes of a group straight from the colour model: each pixel's chroma truncated
/// toward zero, their sum truncated again, and every pixel keeping its own luminance.
std::array<uint8_t, 4> modelGroupBytes(const uint8_t* rgb) {
  PixelYjk pixels[4];
  int j_sum = 0;
  int k_sum = 0;
  for (int i = 0; i < 4; ++i) {
    pixels[i] = pixelYjk(rgb[3 * i] >> 3, rgb[3 * i + 1] >> 3, rgb[3 * i + 2] >> 3);
    j_sum += pixels[i].j;
    k_sum += pixels[i].k;
  }
  const int j = j_sum / 4;
  const int k = k_sum / 4;
  const int low_bits[4] = {k & 7, (k & 63) >> 3, j & 7, (j & 63) >> 3};
  std::array<uint8_t, 4> bytes;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(pixels[i].y * 8 + low_bits[i]);
  return bytes;
}

TEST(Screen12Test, RandomCanvasesGiveTheBytesOfTheColourModel) {
  // Random bytes, and random full-scale components, where the chroma runs to its extremes.
  buildYjkTable();
  auto canvas = makeBlackCanvas();
  std::mt19937 random(12);
  for (const bool full_scale : {false, true}) {
    SCOPED_TRACE(full_scale ? "full-scale components" : "random bytes");
    for (uint8_t& byte : canvas->bytes) {
      byte = static_cast<uint8_t>(full_scale ? (random() & 1) * 255 : random());
    }
    // The conversion as the processor gets it, and the portable one that stands in where
    // it lacks the vector instructions.
    for (const auto conversion : {convertScreen12, convertScreen12Portable}) {
      std::vector<uint8_t> picture = makeStainedPicture();
      conversion(*canvas, asVramImage(picture));
      for (int group = 0; group < kVramImageBytes / 4; ++group) {
        const std::array<uint8_t, 4> expected =
            modelGroupBytes(&canvas->bytes[group * 4 * kCanvasPixelBytes]);
        for (int i = 0; i < 4; ++i) {
          ASSERT_EQ(picture[group * 4 + i], expected[i]) << "group " << group << " byte " << i;
        }
      }
    }
  }
}

}  // namespace
