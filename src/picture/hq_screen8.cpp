#include "picture/hq_screen8.h"

#include <array>
#include <cstdlib>

#include "picture/colour_error.h"
#include "picture/group_lanes.h"

// A level v of a component with m + 1 levels shows as v * 255 / m, rounded. The nearest
// level of a canvas component is found once for every component value; ties go to the
// lower level, which is also what cutting to the top bits would give. Where the processor has
// AVX2, eight groups of four pixels are converted at once, the nearest levels from a multiply
// and a shift that give the table's level for every component value.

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

/// The nearest 3-bit and 2-bit levels of a component c as (c * factor + offset) >> shift.
constexpr int kNearest3Factor = 7;
constexpr int kNearest2Factor = 3;
constexpr int kNearestOffset = 129;
constexpr int kNearestShift = 8;

constexpr bool nearestLevelsHold() {
  for (int c = 0; c < kComponentValues; ++c) {
    if (((c * kNearest3Factor + kNearestOffset) >> kNearestShift) != kNearest3[c]) return false;
    if (((c * kNearest2Factor + kNearestOffset) >> kNearestShift) != kNearest2[c]) return false;
  }
  return true;
}
static_assert(nearestLevelsHold());

#ifdef QVN_GROUP_LANES
using group_lanes::kGroupComponents;
using group_lanes::kLaneGroups;

template <int kFactor>
QVN_AVX2 inline __m256i nearestLevel(__m256i component) {
  const __m256i product = _mm256_mullo_epi16(component, _mm256_set1_epi32(kFactor));
  return _mm256_srli_epi32(_mm256_add_epi32(product, _mm256_set1_epi32(kNearestOffset)),
                           kNearestShift);
}

QVN_AVX2 void convertLaneGroups(const uint8_t* rgb, int blocks, uint8_t* out) {
  for (int block = 0; block < blocks; ++block) {
    __m256i components[kGroupComponents];
    group_lanes::loadGroupComponents(rgb, components);
    __m256i words = _mm256_setzero_si256();
    for (int i = 0; i < kColourGroupPixels; ++i) {
      const __m256i red = nearestLevel<kNearest3Factor>(components[3 * i]);
      const __m256i green = nearestLevel<kNearest3Factor>(components[3 * i + 1]);
      const __m256i blue = nearestLevel<kNearest2Factor>(components[3 * i + 2]);
      const __m256i byte = _mm256_or_si256(
          _mm256_or_si256(_mm256_slli_epi32(green, 5), _mm256_slli_epi32(red, 2)), blue);
      words = _mm256_or_si256(words, _mm256_slli_epi32(byte, 8 * i));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
    rgb += kLaneGroups * kGroupComponents;
    out += kLaneGroups * kColourGroupPixels;
  }
}
#endif

}  // namespace

void convertHqScreen8Groups(const uint8_t* rgb, int groups, uint8_t* out) {
  int done = 0;
#ifdef QVN_GROUP_LANES
  done = group_lanes::laneGroupsOf(groups);
  convertLaneGroups(rgb, done / kLaneGroups, out);
#endif
  convertHqScreen8Pixels(rgb + done * 3 * kColourGroupPixels, (groups - done) * kColourGroupPixels,
                         out + done * kColourGroupPixels);
}

void convertHqScreen8Pixels(const uint8_t* rgb, int count, uint8_t* out) {
  for (int pixel = 0; pixel < count; ++pixel) out[pixel] = nearestPixel(rgb + 3 * pixel);
}

void convertHqScreen8Rows(const Canvas& canvas, VramImage out, int first_row, int end_row) {
  convertHqScreen8Groups(canvas.bytes.data() + first_row * kCanvasRowBytes,
                         (end_row - first_row) * kScreenWidth / kColourGroupPixels,
                         out.data() + first_row * kScreenWidth);
}

void convertHqScreen8(const Canvas& canvas, VramImage out) {
  convertHqScreen8Rows(canvas, out, 0, kScreenHeight);
}
