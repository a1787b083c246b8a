#include "picture/hq_screen8.h"

#include <array>
#include <cstdlib>

// A level v of a component with m + 1 levels shows as v * 255 / m, rounded. The nearest
// level of a canvas component is found once for every component value; ties go to the
// lower level, which is also what cutting to the top bits would give.

namespace {

constexpr int kComponentValues = 256;
constexpr int kLevelMax3 = 7;
constexpr int kLevelMax2 = 3;

// std::abs is not constexpr before C++23; the tables below are made at compile time.
constexpr int distance(int a, int b) { return a < b ? b - a : a - b; }

template <int kMax>
constexpr std::array<uint8_t, kComponentValues> nearestLevels() {
  std::array<uint8_t, kComponentValues> nearest{};
  for (int c = 0; c < kComponentValues; ++c) {
    int best = 0;
    for (int level = 1; level <= kMax; ++level) {
      const int shown = (level * 255 + kMax / 2) / kMax;
      const int best_shown = (best * 255 + kMax / 2) / kMax;
      if (distance(shown, c) < distance(best_shown, c)) best = level;
    }
    nearest[c] = static_cast<uint8_t>(best);
  }
  return nearest;
}

constexpr std::array<uint8_t, kComponentValues> kNearest3 = nearestLevels<kLevelMax3>();
constexpr std::array<uint8_t, kComponentValues> kNearest2 = nearestLevels<kLevelMax2>();

uint8_t nearestPixel(const uint8_t* rgb) {
  // Green in bits 7-5, red in bits 4-2, blue in bits 1-0.
  return static_cast<uint8_t>((kNearest3[rgb[1]] << 5) | (kNearest3[rgb[0]] << 2) |
                              kNearest2[rgb[2]]);
}

}  // namespace

void convertHqScreen8Pixels(const uint8_t* rgb, int count, uint8_t* out) {
  for (int pixel = 0; pixel < count; ++pixel) out[pixel] = nearestPixel(rgb + 3 * pixel);
}

void convertHqScreen8Rows(const Canvas& canvas, VramImage out, int first_row, int end_row) {
  convertHqScreen8Pixels(canvas.bytes.data() + first_row * kCanvasRowBytes,
                         (end_row - first_row) * kScreenWidth,
                         out.data() + first_row * kScreenWidth);
}

void convertHqScreen8(const Canvas& canvas, VramImage out) {
  convertHqScreen8Rows(canvas, out, 0, kScreenHeight);
}
