#include "picture/hq_screen12.h"

#include <cmath>
#include <cstring>

#include "picture/colour_error.h"
#include "picture/group_lanes.h"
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
//
// Where the processor has AVX2, eight groups are converted at once, one to each lane, by the
// same steps: the float operations are those of the code for one group, each rounded to a
// float in the same order (no fused multiply-adds: the code is compiled for AVX2 alone), and
// the tables become the integer arithmetic that made them, so every lane gives the bytes that
// the code for one group gives.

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
/// 5Y - 2J - K (its quarter as blueQuarter takes it), indexed from the sums' least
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
    for (int s = 0; s < kBlueSums; ++s) blue[s] = shownLevel(blueQuarter(s + kLeastBlueSum));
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

#ifdef QVN_GROUP_LANES
using group_lanes::kGroupComponents;
using group_lanes::kLaneGroups;

/// x / 2^shift in every lane, truncated toward zero as C++ divides.
QVN_AVX2 inline __m256i divideTowardZero(__m256i x, int shift) {
  const __m256i bias = _mm256_srli_epi32(_mm256_srai_epi32(x, 31), 32 - shift);
  return _mm256_srai_epi32(_mm256_add_epi32(x, bias), shift);
}

QVN_AVX2 inline __m256i floorToInt(__m256 v) {
  const __m256i truncated = _mm256_cvttps_epi32(v);
  const __m256 below = _mm256_cmp_ps(v, _mm256_cvtepi32_ps(truncated), _CMP_LT_OQ);
  return _mm256_add_epi32(truncated, _mm256_castps_si256(below));  // -1 where v lies below
}

QVN_AVX2 inline __m256i clampChroma(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(kChromaMin)),
                          _mm256_set1_epi32(kChromaMax));
}

QVN_AVX2 inline __m256 shownLevel(__m256i sum) {
  return _mm256_mul_ps(_mm256_cvtepi32_ps(group_lanes::clampLevel5(sum)),
                       _mm256_set1_ps(kLevelTo8));
}

/// approximateError in every lane; blue_chroma is 2J + K.
QVN_AVX2 inline __m256 approximateError(const __m256 pixel[3], __m256i y, __m256i j, __m256i k,
                                        __m256i blue_chroma) {
  const __m256i five_y = _mm256_add_epi32(_mm256_slli_epi32(y, 2), y);
  const __m256 red = _mm256_sub_ps(shownLevel(_mm256_add_epi32(y, j)), pixel[0]);
  const __m256 green = _mm256_sub_ps(shownLevel(_mm256_add_epi32(y, k)), pixel[1]);
  const __m256 blue = _mm256_sub_ps(
      shownLevel(group_lanes::blueQuarter(_mm256_sub_epi32(five_y, blue_chroma))), pixel[2]);
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(red, red), _mm256_mul_ps(green, green)),
                       _mm256_mul_ps(blue, blue));
}

/// What the groups of eight lanes have come to: the Y of each pixel, J, K, and the error.
struct LaneChoice {
  __m256i y[kColourGroupPixels];
  __m256i j;
  __m256i k;
  __m256 error;
};

/// chooseLuminances in every lane.
QVN_AVX2 inline void chooseLaneLuminances(const __m256 pixels[kGroupComponents],
                                          const __m256 best_y_base[kColourGroupPixels],
                                          __m256i j, __m256i k, LaneChoice& choice) {
  const __m256 chroma_shift =
      _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kLuminanceWeightJ), _mm256_cvtepi32_ps(j)),
                    _mm256_mul_ps(_mm256_set1_ps(kLuminanceWeightK), _mm256_cvtepi32_ps(k)));
  const __m256i blue_chroma = _mm256_add_epi32(_mm256_add_epi32(j, j), k);
  const __m256i luminance_max = _mm256_set1_epi32(kLuminanceMax);
  choice.j = j;
  choice.k = k;
  choice.error = _mm256_setzero_ps();
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const __m256* pixel = pixels + 3 * i;
    const __m256i below =
        group_lanes::clampLevel5(floorToInt(_mm256_sub_ps(best_y_base[i], chroma_shift)));
    const __m256i above = _mm256_min_epi32(_mm256_add_epi32(below, _mm256_set1_epi32(1)),
                                           luminance_max);
    const __m256 error_below = approximateError(pixel, below, j, k, blue_chroma);
    const __m256 error_above = approximateError(pixel, above, j, k, blue_chroma);
    const __m256 up = _mm256_cmp_ps(error_above, error_below, _CMP_LT_OQ);
    choice.y[i] = _mm256_blendv_epi8(below, above, _mm256_castps_si256(up));
    choice.error = _mm256_add_ps(choice.error, _mm256_blendv_ps(error_below, error_above, up));
  }
}

/// The four bytes of each lane's group, the first lowest.
QVN_AVX2 inline __m256i groupWords(const __m256i y[kColourGroupPixels], __m256i j, __m256i k) {
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i low_bits[kColourGroupPixels] = {
      _mm256_and_si256(k, seven), _mm256_and_si256(_mm256_srai_epi32(k, 3), seven),
      _mm256_and_si256(j, seven), _mm256_and_si256(_mm256_srai_epi32(j, 3), seven)};
  __m256i words = _mm256_setzero_si256();
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const __m256i byte = _mm256_or_si256(_mm256_slli_epi32(y[i], 3), low_bits[i]);
    words = _mm256_or_si256(words, _mm256_slli_epi32(byte, 8 * i));
  }
  return words;
}

/// The plain conversion of the eight groups, as convertScreen12Group makes it: every pixel
/// keeps its own Y, which the YJK table gives back unchanged for every group that the plain
/// conversion can make (the screen 12 tests go through all of them).
QVN_AVX2 inline void plainLaneGroups(const __m256i rgb[kGroupComponents], LaneChoice& plain) {
  __m256i j_sum = _mm256_setzero_si256();
  __m256i k_sum = _mm256_setzero_si256();
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const __m256i red = _mm256_srli_epi32(rgb[3 * i], 3);
    const __m256i green = _mm256_srli_epi32(rgb[3 * i + 1], 3);
    const __m256i blue = _mm256_srli_epi32(rgb[3 * i + 2], 3);
    const __m256i weighted = _mm256_add_epi32(
        green, _mm256_add_epi32(_mm256_slli_epi32(red, 1), _mm256_slli_epi32(blue, 2)));
    plain.y[i] = _mm256_srli_epi32(weighted, 3);
    j_sum = _mm256_add_epi32(
        j_sum, divideTowardZero(_mm256_sub_epi32(_mm256_slli_epi32(red, 3), weighted), 3));
    k_sum = _mm256_add_epi32(
        k_sum, divideTowardZero(_mm256_sub_epi32(_mm256_slli_epi32(green, 3), weighted), 3));
  }
  plain.j = divideTowardZero(j_sum, 2);
  plain.k = divideTowardZero(k_sum, 2);
}

/// The search of convertHqScreen12Group in every lane: the best of the four chroma pairs.
QVN_AVX2 inline void searchLaneGroups(const __m256i rgb[kGroupComponents], LaneChoice& best) {
  __m256 pixels[kGroupComponents];
  for (int c = 0; c < kGroupComponents; ++c) pixels[c] = _mm256_cvtepi32_ps(rgb[c]);
  __m256 best_y_base[kColourGroupPixels];
  __m256i sum_j = _mm256_setzero_si256();
  __m256i sum_k = _mm256_setzero_si256();
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const __m256i r = rgb[3 * i];
    const __m256i g = rgb[3 * i + 1];
    const __m256i four_b = _mm256_slli_epi32(rgb[3 * i + 2], 2);
    sum_j = _mm256_add_epi32(
        sum_j, _mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(6)), g),
                                four_b));
    sum_k = _mm256_add_epi32(
        sum_k, _mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(g, _mm256_set1_epi32(7)),
                                                 _mm256_add_epi32(r, r)),
                                four_b));
    const __m256 weighted =
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kLuminanceWeightRg),
                                    _mm256_cvtepi32_ps(_mm256_add_epi32(r, g))),
                      _mm256_mul_ps(_mm256_set1_ps(kLuminanceWeightB), pixels[3 * i + 2]));
    best_y_base[i] = _mm256_mul_ps(weighted, _mm256_set1_ps(kToLevel));
  }
  constexpr float kMeanChroma = kToLevel / 32.0f;
  const __m256i j_below =
      floorToInt(_mm256_mul_ps(_mm256_cvtepi32_ps(sum_j), _mm256_set1_ps(kMeanChroma)));
  const __m256i k_below =
      floorToInt(_mm256_mul_ps(_mm256_cvtepi32_ps(sum_k), _mm256_set1_ps(kMeanChroma)));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i js[2] = {clampChroma(j_below), clampChroma(_mm256_add_epi32(j_below, one))};
  const __m256i ks[2] = {clampChroma(k_below), clampChroma(_mm256_add_epi32(k_below, one))};
  chooseLaneLuminances(pixels, best_y_base, js[0], ks[0], best);
  for (int pair = 1; pair < 4; ++pair) {
    LaneChoice choice;
    chooseLaneLuminances(pixels, best_y_base, js[pair / 2], ks[pair % 2], choice);
    const __m256i closer =
        _mm256_castps_si256(_mm256_cmp_ps(choice.error, best.error, _CMP_LT_OQ));
    for (int i = 0; i < kColourGroupPixels; ++i)
      best.y[i] = _mm256_blendv_epi8(best.y[i], choice.y[i], closer);
    best.j = _mm256_blendv_epi8(best.j, choice.j, closer);
    best.k = _mm256_blendv_epi8(best.k, choice.k, closer);
    best.error = _mm256_blendv_ps(best.error, choice.error, _mm256_castsi256_ps(closer));
  }
}

QVN_AVX2 void convertLaneGroups(const uint8_t* rgb, int blocks, uint8_t* out) {
  for (int block = 0; block < blocks; ++block) {
    __m256i components[kGroupComponents];
    group_lanes::loadGroupComponents(rgb, components);
    LaneChoice plain;
    plainLaneGroups(components, plain);
    LaneChoice best;
    searchLaneGroups(components, best);
    const __m256i plain_error = group_lanes::yjkError(plain.y, plain.j, plain.k, components);
    const __m256i best_error = group_lanes::yjkError(best.y, best.j, best.k, components);
    // A group whose plain conversion shows it exactly keeps it: nothing is closer than 0.
    const __m256i closer = _mm256_cmpgt_epi32(plain_error, best_error);
    const __m256i words = _mm256_blendv_epi8(groupWords(plain.y, plain.j, plain.k),
                                             groupWords(best.y, best.j, best.k), closer);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
    rgb += kLaneGroups * kGroupCanvasBytes;
    out += kLaneGroups * kColourGroupPixels;
  }
}
#endif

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

void convertHqScreen12Groups(const uint8_t* rgb, int groups, uint8_t* out) {
  int done = 0;
#ifdef QVN_GROUP_LANES
  done = group_lanes::laneGroupsOf(groups);
  convertLaneGroups(rgb, done / kLaneGroups, out);
#endif
  convertHqScreen12GroupsPortable(rgb + done * kGroupCanvasBytes, groups - done,
                                  out + done * kColourGroupPixels);
}

void convertHqScreen12GroupsPortable(const uint8_t* rgb, int groups, uint8_t* out) {
  const uint8_t* table = yjkTableByChroma();
  for (int group = 0; group < groups; ++group) {
    convertHqScreen12Group(rgb, table, out);
    rgb += kGroupCanvasBytes;
    out += kColourGroupPixels;
  }
}

void convertHqScreen12Rows(const Canvas& canvas, VramImage out, int first_row, int end_row) {
  convertHqScreen12Groups(canvas.bytes.data() + first_row * kCanvasRowBytes,
                          (end_row - first_row) * kGroupsPerRow,
                          out.data() + first_row * kScreenWidth);
}

void convertHqScreen12(const Canvas& canvas, VramImage out) {
  convertHqScreen12Rows(canvas, out, 0, kScreenHeight);
}
