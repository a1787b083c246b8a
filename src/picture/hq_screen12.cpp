#include "picture/hq_screen12.h"

#include <cmath>
#include <cstring>

#include "picture/colour_error.h"
#include "picture/screen12.h"
#include "picture/yjk_table.h"

// A group's four pixels share J and K; each has its own Y. In 5-bit units a pixel shows
// red Y + J, green Y + K and blue (5Y - 2J - K) / 4, each clamped to 0-31. Without the
// clamps, the J and K that fit four pixels best in the least-squares sense are those of the
// plain conversion's formula applied to the group's mean colour: J = (6r - g - 4b) / 8 and
// K = (7g - 2r - 4b) / 8. The plain conversion truncates at every step (the components to
// 5 bits, each pixel's chroma, the group's sum), which costs about half a level everywhere;
// here the integers on either side of the mean's J and of its K are tried, and each pixel
// gets the one of the two Y around its own best one that shows its colour more closely. The
// candidates are compared by the decoded colours without the rounding of the levels to 8
// bits; the winner is then judged exactly against the plain conversion's group, which stays
// when it is closer still (near the edges of the colour cube, where the clamps bend the fit).

namespace {

constexpr int kGroupsPerRow = kScreenWidth / kColourGroupPixels;
constexpr int kGroupCanvasBytes = kColourGroupPixels * kCanvasPixelBytes;
constexpr int kChromaMin = -32;
constexpr int kChromaMax = 31;
constexpr int kLuminanceMax = 31;
/// 8-bit canvas components to 5-bit levels.
constexpr float kToLevel = 31.0f / 255.0f;
/// Best Y of a pixel for a given J, K: (16 (r + g) + 20 b - 6 J - 11 K) / 57, from setting
/// the derivative of its squared error to zero.
constexpr float kLuminanceWeightRg = 16.0f / 57.0f;
constexpr float kLuminanceWeightB = 20.0f / 57.0f;
constexpr float kLuminanceWeightJ = 6.0f / 57.0f;
constexpr float kLuminanceWeightK = 11.0f / 57.0f;

/// The largest integer not above v (std::floor is a library call on the baseline x86-64).
int floorToInt(float v) {
  const int truncated = static_cast<int>(v);
  return v < static_cast<float>(truncated) ? truncated - 1 : truncated;
}

int clampChroma(int v) { return v < kChromaMin ? kChromaMin : v > kChromaMax ? kChromaMax : v; }
int clampLuminance(int v) { return v < 0 ? 0 : v > kLuminanceMax ? kLuminanceMax : v; }

struct GroupChoice {
  int y[kColourGroupPixels];
  float error;
};

/// 5-bit levels as the screen shows them in 8 bits, without the rounding: close enough to
/// choose between candidates, whose winner is then judged exactly.
constexpr float kLevelTo8 = 255.0f / 31.0f;

/// The shown level (as above) of a red or green sum Y + J or Y + K, and of a blue sum
/// 5Y - 2J - K (divided by 4 with truncation, as the chip does), indexed from the sums' least
/// values: a table in place of the clamps and conversions of every candidate.
constexpr int kLeastPairSum = -32;
constexpr int kPairSums = 31 + 31 - kLeastPairSum + 1;
constexpr int kLeastBlueSum = -2 * kChromaMax - kChromaMax;
constexpr int kBlueSums = 5 * kLuminanceMax - 2 * kChromaMin - kChromaMin - kLeastBlueSum + 1;

constexpr float shownLevel(int v) {
  return static_cast<float>(v < 0 ? 0 : v > 31 ? 31 : v) * kLevelTo8;
}

struct ShownLevels {
  float pair[kPairSums];
  float blue[kBlueSums];
  constexpr ShownLevels() : pair(), blue() {
    for (int s = 0; s < kPairSums; ++s) pair[s] = shownLevel(s + kLeastPairSum);
    for (int s = 0; s < kBlueSums; ++s) blue[s] = shownLevel((s + kLeastBlueSum) / 4);
  }
};
constexpr ShownLevels kShownLevels;

float approximateError(const float* pixel, int y, int j, int k) {
  const float red = kShownLevels.pair[y + j - kLeastPairSum] - pixel[0];
  const float green = kShownLevels.pair[y + k - kLeastPairSum] - pixel[1];
  const float blue = kShownLevels.blue[5 * y - 2 * j - k - kLeastBlueSum] - pixel[2];
  return red * red + green * green + blue * blue;
}

/// The best Y of every pixel for chroma j, k, and the group's (approximate) error with them.
GroupChoice chooseLuminances(const float* rgb, const float* best_y_base, int j, int k) {
  GroupChoice choice{};
  const float chroma_shift = kLuminanceWeightJ * j + kLuminanceWeightK * k;
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const float* pixel = rgb + 3 * i;
    const int below = clampLuminance(floorToInt(best_y_base[i] - chroma_shift));
    const int above = clampLuminance(below + 1);
    const float error_below = approximateError(pixel, below, j, k);
    const float error_above = approximateError(pixel, above, j, k);
    // On a tie the smaller Y, as the table of the plain conversion gives it.
    const bool up = error_above < error_below;
    choice.y[i] = up ? above : below;
    choice.error += up ? error_above : error_below;
  }
  return choice;
}

void writeGroup(const GroupChoice& choice, int j, int k, uint8_t* out) {
  out[0] = static_cast<uint8_t>((choice.y[0] << 3) | (k & 7));
  out[1] = static_cast<uint8_t>((choice.y[1] << 3) | ((k & 63) >> 3));
  out[2] = static_cast<uint8_t>((choice.y[2] << 3) | (j & 7));
  out[3] = static_cast<uint8_t>((choice.y[3] << 3) | ((j & 63) >> 3));
}

}  // namespace

void convertHqScreen12Group(const uint8_t* rgb, const uint8_t* table, uint8_t* out) {
  convertScreen12Group(rgb, table, out);
  const uint32_t plain_error = groupErrorScreen12(out, rgb);
  if (plain_error == 0) return;

  float pixels[3 * kColourGroupPixels];
  float best_y_base[kColourGroupPixels];
  int sum_j = 0;
  int sum_k = 0;
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const int r = rgb[3 * i];
    const int g = rgb[3 * i + 1];
    const int b = rgb[3 * i + 2];
    pixels[3 * i] = static_cast<float>(r);
    pixels[3 * i + 1] = static_cast<float>(g);
    pixels[3 * i + 2] = static_cast<float>(b);
    sum_j += 6 * r - g - 4 * b;
    sum_k += 7 * g - 2 * r - 4 * b;
    best_y_base[i] = (kLuminanceWeightRg * static_cast<float>(r + g) +
                      kLuminanceWeightB * static_cast<float>(b)) *
                     kToLevel;
  }
  // The mean over four pixels of (6r - g - 4b) / 8 and of (7g - 2r - 4b) / 8, in 5-bit units;
  // the integers on either side of each are tried.
  constexpr float kMeanChroma = kToLevel / 32.0f;
  const int j_below = floorToInt(sum_j * kMeanChroma);
  const int k_below = floorToInt(sum_k * kMeanChroma);
  GroupChoice best{};
  int best_j = 0;
  int best_k = 0;
  best.error = -1.0f;
  for (const int j : {clampChroma(j_below), clampChroma(j_below + 1)}) {
    for (const int k : {clampChroma(k_below), clampChroma(k_below + 1)}) {
      const GroupChoice choice = chooseLuminances(pixels, best_y_base, j, k);
      if (best.error < 0.0f || choice.error < best.error) {
        best = choice;
        best_j = j;
        best_k = k;
      }
    }
  }
  uint8_t candidate[kColourGroupPixels];
  writeGroup(best, best_j, best_k, candidate);
  if (groupErrorScreen12(candidate, rgb) < plain_error)
    std::memcpy(out, candidate, sizeof candidate);
}

void convertHqScreen12Rows(const Canvas& canvas, VramImage out, int first_row, int end_row) {
  const uint8_t* table = yjkTableByChroma();
  const uint8_t* rgb = canvas.bytes.data() + first_row * kCanvasRowBytes;
  uint8_t* picture = out.data() + first_row * kScreenWidth;
  for (int group = first_row * kGroupsPerRow; group < end_row * kGroupsPerRow; ++group) {
    convertHqScreen12Group(rgb, table, picture);
    rgb += kGroupCanvasBytes;
    picture += kColourGroupPixels;
  }
}

void convertHqScreen12(const Canvas& canvas, VramImage out) {
  convertHqScreen12Rows(canvas, out, 0, kScreenHeight);
}
