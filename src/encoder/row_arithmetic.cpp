#include "encoder/row_arithmetic.h"

// GCC for Windows cannot align the stack to the 32 bytes that a spilled AVX register needs,
// so the Windows build keeps to the portable arithmetic (the same results, a little slower).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define QVN_ROWS_AVX2 1
#include <immintrin.h>
#endif

namespace {

/// The partial sums, added up in pairs of the two halves and then in order.
float addUpLanes(const float (&sums)[kRowLanes]) {
  float total = 0.0f;
  for (int j = 0; j < kRowLanes / 2; ++j) total += sums[j] + sums[j + kRowLanes / 2];
  return total;
}

template <int length>
float portableProduct(const float* row, const float* values) {
  float sums[kRowLanes] = {};
  for (int i = 0; i < length; i += kRowLanes)
    for (int j = 0; j < kRowLanes; ++j) sums[j] += row[i + j] * values[i + j];
  return addUpLanes(sums);
}

template <int length>
void portableAddScaled(float* __restrict values, const float* __restrict row, float size) {
  for (int i = 0; i < length; ++i) values[i] += size * row[i];
}

const RowArithmetic kPortable = {portableProduct<kReadingRowFloats>,
                                 portableProduct<kSourceRowFloats>,
                                 portableAddScaled<kStepRowFloats>};

#ifdef QVN_ROWS_AVX2
#define QVN_AVX2 __attribute__((target("avx2")))

// Multiplies and adds apart, as the portable code does: no fused multiply-add, which would
// round differently.
template <int length>
QVN_AVX2 float avx2Product(const float* row, const float* values) {
  static_assert(kRowLanes == 8);
  __m256 sums = _mm256_setzero_ps();
  for (int i = 0; i < length; i += kRowLanes)
    sums = _mm256_add_ps(sums,
                         _mm256_mul_ps(_mm256_loadu_ps(row + i), _mm256_loadu_ps(values + i)));
  float lanes[kRowLanes];
  _mm256_storeu_ps(lanes, sums);
  return addUpLanes(lanes);
}

template <int length>
QVN_AVX2 void avx2AddScaled(float* values, const float* row, float size) {
  const __m256 scale = _mm256_set1_ps(size);
  for (int i = 0; i < length; i += kRowLanes)
    _mm256_storeu_ps(values + i, _mm256_add_ps(_mm256_loadu_ps(values + i),
                                               _mm256_mul_ps(scale, _mm256_loadu_ps(row + i))));
}

const RowArithmetic kAvx2 = {avx2Product<kReadingRowFloats>, avx2Product<kSourceRowFloats>,
                             avx2AddScaled<kStepRowFloats>};
#endif

}  // namespace

const RowArithmetic& portableRowArithmetic() { return kPortable; }

const RowArithmetic* avx2RowArithmetic() {
#ifdef QVN_ROWS_AVX2
  static const bool have = __builtin_cpu_supports("avx2");
  return have ? &kAvx2 : nullptr;
#else
  return nullptr;
#endif
}

const RowArithmetic& rowArithmetic() {
  const RowArithmetic* avx2 = avx2RowArithmetic();
  return avx2 != nullptr ? *avx2 : kPortable;
}
