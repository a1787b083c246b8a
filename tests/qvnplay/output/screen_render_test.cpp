/*
 * Checks how bytes in the VDP's memory become RGB pixels, in the YJK mode, in the mode of plain
 * green, red and blue bits, and at double size. Each test sets up a VDP whose page 1 starts with
 * known bytes, renders that page into a buffer and compares pixels at its top. Register 25 alone
 * chooses between the two colour modes.
 */
#include "qvnplay/output/screen_render.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

/// A VDP with the 4 bytes at the start of page 1 and the mode's register 25.
std::unique_ptr<Vdp> vdpWith(const std::vector<uint8_t>& bytes, bool yjk) {
  auto vdp = std::make_unique<Vdp>();
  vdp->vram.fill(0);
  vdp->registers.fill(0);
  vdp->registers[25] = yjk ? 0x08 : 0x00;
  std::copy(bytes.begin(), bytes.end(), vdp->vram.begin() + kPage1Base);
  return vdp;
}

// The buffer holds the whole rendered page, since renderPage fills all of it, but only pixels from
// the start of the top row are returned.
std::vector<Rgb> firstPixels(const Vdp& vdp, int scale, int count) {
  std::vector<uint8_t> rgb(static_cast<size_t>(renderedWidth(scale)) * renderedHeight(scale) * 3);
  renderPage(vdp, kPage1Base, scale, rgb.data());
  std::vector<Rgb> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
  return pixels;
}

// Scales 0..31 to 0..255, rounding to the nearest: 30 gives 7665 / 31 = 247 and 1 gives 270 / 31 =
// 8.
uint8_t level(int v5) { return static_cast<uint8_t>((v5 * 255 + 15) / 31); }

TEST(ScreenRender, Screen12GroupsShowYjkColours) {
  // Four bytes share one J and one K. The upper five bits of each are its Y; the lower three hold,
  // in order, K low, K high, J low and J high. In "red", 1 and 7 make K 111001 = -7, and 7 and 2
  // make J 010111 = 23.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<Rgb> pixels;
  } const kCases[] = {
      // Y 27, J 3, K 3: red 30, green 30, blue (135 - 6 - 3) / 4 = 31.
      {"white", {0xDB, 0xD8, 0xDB, 0xD8}, std::vector<Rgb>(4, {level(30), level(30), level(31)})},
      // Y 7, J 23, K -7: red 30, green 0, blue (35 - 46 + 7) / 4 = -1 -> 0.
      {"red", {0x39, 0x3F, 0x3F, 0x3A}, std::vector<Rgb>(4, {level(30), 0, 0})},
      // Y 15, J -15, K -15: red 0, green 0, blue (75 + 30 + 15) / 4 = 30.
      {"blue", {0x79, 0x7E, 0x79, 0x7E}, std::vector<Rgb>(4, {0, 0, level(30)})},
      // Y 27, 0, 27, 0 with J = K = 1: blue (135 - 3) / 4 = 33 -> 31 and (0 - 3) / 4 -> 0.
      {"stripes", {0xD9, 0x00, 0xD9, 0x00},
       {{level(28), level(28), level(31)}, {level(1), level(1), 0},
        {level(28), level(28), level(31)}, {level(1), level(1), 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstPixels(*vdpWith(c.bytes, true), 1, 4), c.pixels);
  }
}

TEST(ScreenRender, Screen8PixelsShowTheirGreenRedBlueBits) {
  const auto vdp = vdpWith({0xFF, 0x1C, 0xE0, 0x03, 0x53}, false);
  const std::vector<Rgb> expected = {
      {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {146, 73, 255}};
  // 0x53: green 2 (2 x 255 / 7 = 72.9, rounded 73), red 4 (145.7, rounded 146), blue 3.
  EXPECT_EQ(firstPixels(*vdp, 1, 5), expected);
}

TEST(ScreenRender, DoubleSizeRepeatsEveryPixelTwiceEachWay) {
  const auto vdp = vdpWith({0x1C, 0xE0}, false);
  std::vector<uint8_t> rgb(static_cast<size_t>(renderedWidth(2)) * renderedHeight(2) * 3);
  renderPage(*vdp, kPage1Base, 2, rgb.data());
  EXPECT_EQ(renderedWidth(2), 512);
  EXPECT_EQ(renderedHeight(2), 424);
  const size_t row = 512 * 3;
  // Offsets 0 and 3 are the red bytes of the first two pixels, 7 and 10 the green bytes of the
  // next two. Adding a row checks the repeated line.
  for (size_t at : {size_t{0}, size_t{3}, row, row + 3}) EXPECT_EQ(rgb[at], 255) << at;  // red
  for (size_t at : {size_t{7}, size_t{10}, row + 7, row + 10}) EXPECT_EQ(rgb[at], 255) << at;
}

}  // namespace
