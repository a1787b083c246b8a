#include "picture/hq_screen12.h"

#include <cmath>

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
// gets the one of the two Y around its own best one that shows its colour more closely, all
// judged by the error of the decoded colours.
// The plain conversion's group stays when it is closer still (near the edges of the colour
// cube, where the clamps bend the fit).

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

uint32_t pixelError(const uint8_t* pixel, int y, int j, int k) {
  return levelError5(redLevel(y, j), pixel[0]) + levelError5(greenLevel(y, k), pixel[1]) +
         levelError5(blueLevel(y, j, k), pixel[2]);
}

struct GroupChoice {
  int y[kColourGroupPixels];
  uint32_t error;
};

/// The best Y of every pixel for chroma j, k, and the group's error with them.
GroupChoice chooseLuminances(const uint8_t* rgb, const float* best_y_base, int j, int k) {
  GroupChoice choice{};
  const float chroma_shift = kLuminanceWeightJ * j + kLuminanceWeightK * k;
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const uint8_t* pixel = rgb + 3 * i;
    const int below = clampLuminance(floorToInt(best_y_base[i] - chroma_shift));
    const int above = clampLuminance(below + 1);
    const uint32_t error_below = pixelError(pixel, below, j, k);
    const uint32_t error_above = pixelError(pixel, above, j, k);
    // On a tie the smaller Y, as the table of the plain conversion gives it.
    if (error_above < error_below) {
      choice.y[i] = above;
      choice.error += error_above;
    } else {
      choice.y[i] = below;
      choice.error += error_below;
    }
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
  uint32_t best_error = groupErrorScreen12(out, rgb);
  if (best_error == 0) return;

  float best_y_base[kColourGroupPixels];
  int sum_j = 0;
  int sum_k = 0;
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const int r = rgb[3 * i];
    const int g = rgb[3 * i + 1];
    const int b = rgb[3 * i + 2];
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
  for (const int j : {clampChroma(j_below), clampChroma(j_below + 1)}) {
    for (const int k : {clampChroma(k_below), clampChroma(k_below + 1)}) {
      const GroupChoice choice = chooseLuminances(rgb, best_y_base, j, k);
      if (choice.error < best_error) {
        best_error = choice.error;
        writeGroup(choice, j, k, out);
      }
    }
  }
}

void convertHqScreen12Rows(const Canvas& canvas, VramImage out, int first_row, int end_row) {
  const uint8_t* table = yjkTable();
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
