/*
 * Compares two RGB pictures row by row inside the picture area, and turns a summed squared error
 * into decibels. The full and the bounded sum share one row helper, so they agree whenever the
 * bound isn't passed.
 */
#include "qvnplay/meter/picture_error.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kRgbRowBytes = 256 * 3;
constexpr double kPeakLevel = 255.0;

/// The sum of (shown - source)^2 over one row of the area.
uint32_t rowSquaredError(const uint8_t* shown, const uint8_t* source, const PictureArea& area,
                         int y) {
  // For an area at x 8, y 2 and 240 wide, the bytes run from 1560 up to, not including, 2280.
  const int begin = y * kRgbRowBytes + area.x * 3;
  const int end = begin + area.width * 3;
  uint32_t sum = 0;  // at most 768 levels of 255^2 each
  for (int i = begin; i < end; ++i) {
    const int d = shown[i] - source[i];
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

}  // namespace

int64_t areaLevels(const PictureArea& area) {
  return static_cast<int64_t>(area.width) * area.height * 3;
}

uint64_t areaSquaredError(const uint8_t* shown, const uint8_t* source, const PictureArea& area) {
  // A full screen can reach about 10.6 billion, too much for 32 bits.
  uint64_t sum = 0;
  for (int y = area.y; y < area.y + area.height; ++y) sum += rowSquaredError(shown, source, area, y);
  return sum;
}

uint64_t areaSquaredErrorWithin(const uint8_t* shown, const uint8_t* source,
                                const PictureArea& area, uint64_t bound) {
  uint64_t sum = 0;
  // The bound is tested only between rows, so a result no greater than bound is the exact sum.
  for (int y = area.y; y < area.y + area.height && sum <= bound; ++y)
    sum += rowSquaredError(shown, source, area, y);
  return sum;
}

bool areaEqual(const uint8_t* a, const uint8_t* b, const PictureArea& area) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    const int begin = y * kRgbRowBytes + area.x * 3;
    if (std::memcmp(a + begin, b + begin, static_cast<size_t>(area.width) * 3) != 0) return false;
  }
  return true;
}

double psnrOf(uint64_t squared_error, int64_t levels) {
  // Returning here also avoids dividing by a zero MSE below. An MSE of 1 gives about 48.13 dB.
  if (squared_error == 0) return std::numeric_limits<double>::infinity();
  const double mse = static_cast<double>(squared_error) / static_cast<double>(levels);
  return 10.0 * std::log10(kPeakLevel * kPeakLevel / mse);
}
