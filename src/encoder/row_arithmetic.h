// The arithmetic of the sample choice's tables: inner products of a row of weights with as
// many values, and a row added, scaled, to as many values. Rows are whole blocks of kRowLanes
// floats, and every sum runs in kRowLanes partial sums, added up in the same order, on every
// path: the AVX2 path that a processor may take gives the same floats, bit for bit, as the
// portable one, so that a movie does not depend on the processor that made it.
#pragma once

/// Floats in a block; the partial sums of an inner product.
constexpr int kRowLanes = 8;
/// The rows' lengths: a reading of the source or of an error (82 weights), the band-limited
/// source at a grid point (69 taps), a step's shares in the grid points around it (68).
constexpr int kReadingRowFloats = 88;
constexpr int kSourceRowFloats = 72;
constexpr int kStepRowFloats = 72;
static_assert(kReadingRowFloats % kRowLanes == 0 && kSourceRowFloats % kRowLanes == 0 &&
              kStepRowFloats % kRowLanes == 0);

struct RowArithmetic {
  /// The inner product of a reading row, or of a source row, with as many values.
  float (*reading_product)(const float* row, const float* values);
  float (*source_product)(const float* row, const float* values);
  /// Adds size times a step row to as many values (which must not overlap the row).
  void (*add_step)(float* values, const float* row, float size);
};

/// The portable arithmetic, in plain loops that the compiler vectorises.
const RowArithmetic& portableRowArithmetic();

/// The same with AVX2, or null where the processor or the build has none.
const RowArithmetic* avx2RowArithmetic();

/// The fastest of the two that this processor runs.
const RowArithmetic& rowArithmetic();
