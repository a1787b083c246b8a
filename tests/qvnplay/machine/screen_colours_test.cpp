#include "qvnplay/machine/screen_colours.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::vector<Rgb> decodeFirstPixels(const std::vector<uint8_t>& bytes, bool yjk) {
  std::vector<uint8_t> row(256, 0);
  std::copy(bytes.begin(), bytes.end(), row.begin());
  std::vector<uint8_t> rgb(256 * 3);
  decodePageRow(row.data(), yjk, rgb.data());
  std::vector<Rgb> pixels;
  for (size_t i = 0; i < bytes.size(); ++i)
    pixels.push_back({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
  return pixels;
}

TEST(ScreenColours, FiveBitLevelsWidenRounded) {
  // v x 255 / 31 to the nearest: 1 -> 8.2, 15 -> 123.4, 16 -> 131.6, 30 -> 246.8.
  const int kExpected[][2] = {{0, 0}, {1, 8}, {15, 123}, {16, 132}, {30, 247}, {31, 255}};
  for (const auto& [v, level] : kExpected) EXPECT_EQ(widenLevel(v, 31), level) << v;
}

TEST(ScreenColours, Screen12GroupsShowYjkColours) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<Rgb> pixels;
  } const kCases[] = {
      // Y 10, 0, 31, 20 with J -5 (59: low 3, high 7) and K 12 (low 4, high 1).
      // Y 10: red 5 (41), green 22 (181), blue (50 + 10 - 12) / 4 = 12 (99).
      // Y 0: red -5 -> 0, green 12 (99), blue -2 / 4 = 0.
      // Y 31: red 26 (214), green 43 -> 31, blue 153 / 4 = 38 -> 31.
      // Y 20: red 15 (123), green 32 -> 31, blue 98 / 4 = 24 (197).
      {"mixed", {10 << 3 | 4, 0 << 3 | 1, 31 << 3 | 3, 20 << 3 | 7},
       {{41, 181, 99}, {0, 99, 0}, {214, 255, 255}, {123, 255, 197}}},
      // Y 27, J 3, K 3 (the converter's white): red 30, green 30, blue 126 / 4 = 31.
      {"white", {0xDB, 0xD8, 0xDB, 0xD8}, std::vector<Rgb>(4, {247, 247, 255})},
      // Y 15, J -15, K -15 (its blue): red 0, green 0, blue 120 / 4 = 30.
      {"blue", {0x79, 0x7E, 0x79, 0x7E}, std::vector<Rgb>(4, {0, 0, 247})},
      // J -32 and K 31, the ends of the 6-bit range: Y 16 shows red 0, green 31, blue
      // (80 + 64 - 31) / 4 = 28 (230).
      {"chroma limits", {16 << 3 | 7, 16 << 3 | 3, 16 << 3 | 0, 16 << 3 | 4},
       std::vector<Rgb>(4, {0, 255, 230})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeFirstPixels(c.bytes, true), c.pixels);
  }
}

TEST(ScreenColours, Screen8ShowsGreenRedBlueBitsRounded) {
  // Green bits 7-5 and red bits 4-2 over 7, blue bits 1-0 over 3, rounded.
  const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x1C, 0xE0, 0x03, 0x53, 0x6D, 0x92};
  const std::vector<Rgb> pixels = {
      {0, 0, 0},     {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
      {0, 0, 255},   {146, 73, 255},  {109, 109, 85}, {146, 146, 170},
  };
  EXPECT_EQ(decodeFirstPixels(bytes, false), pixels);
}

TEST(ScreenColours, APageIsDecodedRowByRow) {
  std::vector<uint8_t> page(256 * 212, 0);
  page[211 * 256 + 255] = 0x1C;  // the last pixel: red
  std::vector<uint8_t> rgb(256 * 212 * 3, 0x55);
  decodePage(page.data(), false, rgb.data());
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[rgb.size() - 3], 255);
  EXPECT_EQ(rgb[rgb.size() - 2], 0);
}

}  // namespace
