#include "qvnplay/machine/screen_colours.h"

#include <algorithm>
#include <array>

#include "qvnplay/machine/player_contract.h"

namespace {

constexpr int kYjkGroupPixels = 4;
constexpr int kLevelMax5 = 31;
constexpr int kLevelMax3 = 7;
constexpr int kLevelMax2 = 3;
constexpr int kRgbPixelBytes = 3;

/// 8-bit levels of the 5-bit levels, looked up: the pages of a whole movie pass through here.
constexpr std::array<uint8_t, kLevelMax5 + 1> kWidened5 = [] {
  std::array<uint8_t, kLevelMax5 + 1> levels{};
  for (int v = 0; v <= kLevelMax5; ++v) levels[v] = widenLevel(v, kLevelMax5);
  return levels;
}();

// The clamp also keeps the index inside the table: Y + J and Y + K run from -32 to 62, blue from
// -23 to 62.
uint8_t widenClamped5(int v) { return kWidened5[std::clamp(v, 0, kLevelMax5)]; }

/// The quarter of a blue sum 5Y - 2J - K as the chip's divider takes it: truncated toward
/// zero, as C++ divides. openMSX 18 rounds it (halves up); QVN_SHOWN_BLUE_ROUNDED, which only
/// bench/yjk_blue.sh sets, shows the pages so.
int shownBlue(int blue_sum) {
#ifdef QVN_SHOWN_BLUE_ROUNDED
  return (blue_sum + 2) >> 2;
#else
  return blue_sum / 4;
#endif
}

/// A signed 6-bit number from its two 3-bit halves.
int signed6(int low, int high) {
  // Two's complement in 6 bits: low 5 and high 7 give 61, which stands for -3.
  const int v = low | (high << 3);
  return v >= 32 ? v - 64 : v;
}

void decodeYjkRow(const uint8_t* row, uint8_t* out) {
  for (int x = 0; x < kPageWidth; x += kYjkGroupPixels) {
    const uint8_t* g = row + x;
    const int k = signed6(g[0] & 7, g[1] & 7);
    const int j = signed6(g[2] & 7, g[3] & 7);
    for (int i = 0; i < kYjkGroupPixels; ++i) {
      const int y = g[i] >> 3;
      uint8_t* pixel = out + (x + i) * kRgbPixelBytes;
      pixel[0] = widenClamped5(y + j);
      pixel[1] = widenClamped5(y + k);
      pixel[2] = widenClamped5(shownBlue(5 * y - 2 * j - k));
    }
  }
}

// Byte 0xE5 holds green 7, red 1 and blue 1, which become 255, 36 and 85.
void decodeGrbRow(const uint8_t* row, uint8_t* out) {
  for (int x = 0; x < kPageWidth; ++x) {
    const uint8_t v = row[x];
    uint8_t* pixel = out + x * kRgbPixelBytes;
    pixel[0] = widenLevel((v >> 2) & 7, kLevelMax3);
    pixel[1] = widenLevel(v >> 5, kLevelMax3);
    pixel[2] = widenLevel(v & 3, kLevelMax2);
  }
}

}  // namespace

void decodePageRow(const uint8_t* row, bool yjk, uint8_t* rgb) {
  if (yjk)
    decodeYjkRow(row, rgb);
  else
    decodeGrbRow(row, rgb);
}

void decodePage(const uint8_t* page, bool yjk, uint8_t* rgb) {
  for (int y = 0; y < kPageHeight; ++y)
    decodePageRow(page + y * kPageWidth, yjk, rgb + y * kPageWidth * kRgbPixelBytes);
}
