// Eight groups of four pixels at once, one group to each 32-bit lane of an AVX2 register:
// the canvas components of the groups, and the colour error of their screen bytes.
//
// The functions here are compiled for AVX2 only, inside functions that are themselves marked
// for it and that run only where the processor has it (haveAvx2). Every value is an integer
// computed exactly as colour_error.h computes it, so the results are the same bytes and
// errors as the plain code gives, lane by lane.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#include "picture/colour_error.h"

#define QVN_GROUP_LANES 1
#define QVN_AVX2 __attribute__((target("avx2")))

namespace group_lanes {

/// Groups in one register.
constexpr int kLaneGroups = 8;
/// Canvas bytes of a group: red, green, blue of its four pixels.
constexpr int kGroupComponents = 3 * kColourGroupPixels;

/// Whether this processor runs the code of this header.
inline bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

/// Of `groups` groups in a row, those that the AVX2 code takes, eight at a time: all but the
/// last few where the processor has AVX2, else none.
inline int laneGroupsOf(int groups) {
  return haveAvx2() ? groups / kLaneGroups * kLaneGroups : 0;
}

/// The level v of a 5-bit component as its 8-bit value, (v * 255 + 15) / 31, from a multiply
/// and a shift; and that of a 3-bit one, (v * 255 + 3) / 7. Both hold for every level.
constexpr int kShown5Factor = 527;
constexpr int kShown5Offset = 23;
constexpr int kShown5Shift = 6;
constexpr int kShown3Factor = 583;
constexpr int kShown3Offset = 6;
constexpr int kShown3Shift = 4;
/// A 2-bit level v shows as v * 85.
constexpr int kShown2Factor = 85;

constexpr bool shownLevelsHold() {
  for (int v = 0; v <= 31; ++v) {
    if (((v * kShown5Factor + kShown5Offset) >> kShown5Shift) != (v * 255 + 15) / 31) return false;
  }
  for (int v = 0; v <= 7; ++v) {
    if (((v * kShown3Factor + kShown3Offset) >> kShown3Shift) != (v * 255 + 3) / 7) return false;
  }
  for (int v = 0; v <= 3; ++v) {
    if (v * kShown2Factor != (v * 255 + 1) / 3) return false;
  }
  return true;
}
static_assert(shownLevelsHold());

/// The 16 bytes at `at`, and those 48 bytes further, in the two halves of a register.
QVN_AVX2 inline __m256i loadHalves(const uint8_t* at) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

/// Byte `byte` (0 lowest) of every 32-bit lane, as a number.
QVN_AVX2 inline __m256i laneByte(__m256i words, int byte) {
  return _mm256_and_si256(_mm256_srli_epi32(words, 8 * byte), _mm256_set1_epi32(0xFF));
}

/// The 96 canvas bytes of eight groups at rgb: component c (0 red, 1 green, 2 blue) of
/// pixel i of group g into lane g of out[3 * i + c]. Groups 0-3 take the low half of the
/// registers, 4-7 the high half; nothing beyond the 96 bytes is read.
QVN_AVX2 inline void loadGroupComponents(const uint8_t* rgb, __m256i out[kGroupComponents]) {
  // Each half holds four groups in 48 bytes; the groups are moved to 16 bytes each and the
  // 4 x 4 words transposed, so that word w of every group lies in one register.
  const __m256i a = loadHalves(rgb);
  const __m256i b = loadHalves(rgb + 16);
  const __m256i c = loadHalves(rgb + 32);
  const __m256i group0 = a;
  const __m256i group1 = _mm256_alignr_epi8(b, a, 12);
  const __m256i group2 = _mm256_alignr_epi8(c, b, 8);
  const __m256i group3 = _mm256_srli_si256(c, 4);
  const __m256i low01 = _mm256_unpacklo_epi32(group0, group1);
  const __m256i low23 = _mm256_unpacklo_epi32(group2, group3);
  const __m256i high01 = _mm256_unpackhi_epi32(group0, group1);
  const __m256i high23 = _mm256_unpackhi_epi32(group2, group3);
  const __m256i words[3] = {_mm256_unpacklo_epi64(low01, low23),
                            _mm256_unpackhi_epi64(low01, low23),
                            _mm256_unpacklo_epi64(high01, high23)};
  for (int i = 0; i < kGroupComponents; ++i) out[i] = laneByte(words[i / 4], i % 4);
}

/// clamp(v, 0, 31) in every lane.
QVN_AVX2 inline __m256i clampLevel5(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(31));
}

/// The squared difference of a shown 8-bit value and a canvas component (both 0 to 255).
QVN_AVX2 inline __m256i squaredDifference(__m256i shown, __m256i component) {
  // The distance fits in the low 16 bits of the lane, the high 16 are zero.
  const __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(shown, component));
  return _mm256_madd_epi16(distance, distance);
}

/// (level * factor + offset) >> shift for levels of a few bits (the product fits 16 bits).
template <int kFactor, int kOffset, int kShift>
QVN_AVX2 inline __m256i shownValue(__m256i level) {
  const __m256i product = _mm256_mullo_epi16(level, _mm256_set1_epi32(kFactor));
  return _mm256_srli_epi32(_mm256_add_epi32(product, _mm256_set1_epi32(kOffset)), kShift);
}

QVN_AVX2 inline __m256i levelError5(__m256i level, __m256i component) {
  return squaredDifference(shownValue<kShown5Factor, kShown5Offset, kShown5Shift>(level),
                           component);
}

/// blueQuarter in every lane. Divided toward zero and clamped is the same as shifted and
/// clamped: the two differ only below zero, where both clamp to 0.
QVN_AVX2 inline __m256i blueQuarter(__m256i blue_sum) {
#ifdef QVN_YJK_BLUE_ROUNDED
  blue_sum = _mm256_add_epi32(blue_sum, _mm256_set1_epi32(2));
#endif
  return _mm256_srai_epi32(blue_sum, 2);
}

/// groupErrorScreen12 in every lane, from the four Y and the J and K of the group's bytes.
QVN_AVX2 inline __m256i yjkError(const __m256i y[kColourGroupPixels], __m256i j,
                                           __m256i k, const __m256i rgb[kGroupComponents]) {
  const __m256i blue_chroma = _mm256_add_epi32(_mm256_add_epi32(j, j), k);
  __m256i error = _mm256_setzero_si256();
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const __m256i red = clampLevel5(_mm256_add_epi32(y[i], j));
    const __m256i green = clampLevel5(_mm256_add_epi32(y[i], k));
    const __m256i five_y = _mm256_add_epi32(_mm256_slli_epi32(y[i], 2), y[i]);
    const __m256i blue = clampLevel5(blueQuarter(_mm256_sub_epi32(five_y, blue_chroma)));
    error = _mm256_add_epi32(error, levelError5(red, rgb[3 * i]));
    error = _mm256_add_epi32(error, levelError5(green, rgb[3 * i + 1]));
    error = _mm256_add_epi32(error, levelError5(blue, rgb[3 * i + 2]));
  }
  return error;
}

/// The 6-bit two's complement number whose low half is in bits 2-0 of byte `low` and whose
/// high half in those of byte `low` + 1 of every lane.
QVN_AVX2 inline __m256i signed6(__m256i words, int low) {
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i low_half = _mm256_and_si256(laneByte(words, low), seven);
  const __m256i high_half = _mm256_and_si256(laneByte(words, low + 1), seven);
  const __m256i v = _mm256_or_si256(low_half, _mm256_slli_epi32(high_half, 3));
  // Bit 5 is the sign: shifted to the top of the lane and back.
  return _mm256_srai_epi32(_mm256_slli_epi32(v, 26), 26);
}

/// groupErrorScreen12 of the four screen 12 bytes of each group (one group to a lane, the
/// first byte lowest) against its canvas components.
QVN_AVX2 inline __m256i screen12BytesError(__m256i words, const __m256i rgb[kGroupComponents]) {
  __m256i y[kColourGroupPixels];
  for (int i = 0; i < kColourGroupPixels; ++i) y[i] = _mm256_srli_epi32(laneByte(words, i), 3);
  return yjkError(y, signed6(words, 2), signed6(words, 0), rgb);
}

/// groupErrorScreen8 of the four screen 8 bytes of each group against its canvas components.
QVN_AVX2 inline __m256i screen8BytesError(__m256i words, const __m256i rgb[kGroupComponents]) {
  const __m256i seven = _mm256_set1_epi32(7);
  __m256i error = _mm256_setzero_si256();
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const __m256i v = laneByte(words, i);
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(v, 2), seven);
    const __m256i green = _mm256_srli_epi32(v, 5);
    const __m256i blue = _mm256_and_si256(v, _mm256_set1_epi32(3));
    error = _mm256_add_epi32(
        error, squaredDifference(shownValue<kShown3Factor, kShown3Offset, kShown3Shift>(red),
                                 rgb[3 * i]));
    error = _mm256_add_epi32(
        error, squaredDifference(shownValue<kShown3Factor, kShown3Offset, kShown3Shift>(green),
                                 rgb[3 * i + 1]));
    error = _mm256_add_epi32(
        error, squaredDifference(_mm256_mullo_epi16(blue, _mm256_set1_epi32(kShown2Factor)),
                                 rgb[3 * i + 2]));
  }
  return error;
}

}  // namespace group_lanes

#endif
