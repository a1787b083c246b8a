/*
 * Checks the float row operations in two steps: the portable versions against plain reference
 * loops, then the AVX2 versions against the portable ones. The inner products may differ from the
 * reference by rounding, but AVX2 and portable results must be equal. Each test seeds its own
 * generator with a constant, so a failing trial comes back on the next run.
 */
#include "encoder/row_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

/// Rows of the sizes that the choice's tables and its sound have: weights below 1, levels and
/// errors up to a few hundred, and now and then a value far off, so that sums cancel.
std::vector<float> randomRow(std::mt19937& random, int length, float scale) {
  std::uniform_real_distribution<float> uniform(-scale, scale);
  std::vector<float> row(static_cast<size_t>(length));
  // About one value in 16 is drawn from a range 100 times as wide.
  for (float& v : row) v = random() % 16 == 0 ? 100.0f * uniform(random) : uniform(random);
  return row;
}

TEST(RowArithmeticTest, InnerProductsComeCloseToTheExactSums) {
  const RowArithmetic& portable = portableRowArithmetic();
  const struct Case {
    const char* name;
    float (*product)(const float*, const float*);
    int length;
  } kCases[] = {{"reading", portable.reading_product, kReadingRowFloats},
                {"source", portable.source_product, kSourceRowFloats}};
  std::mt19937 random(5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 200; ++trial) {
      const std::vector<float> row = randomRow(random, c.length, 1.0f);
      const std::vector<float> values = randomRow(random, c.length, 128.0f);
      double exact = 0.0;
      double size = 0.0;
      for (int i = 0; i < c.length; ++i) {
        exact += static_cast<double>(row[i]) * values[i];
        // The tolerance grows with the sum of magnitudes, because rounding follows the size of the
        // terms and not of their sum. Terms 1000, -1000 and 0.5 add up to 0.5 but have size
        // 2000.5, which allows an error of about 0.002.
        size += std::abs(static_cast<double>(row[i]) * values[i]);
      }
      EXPECT_NEAR(c.product(row.data(), values.data()), exact, 1e-6 * size);
    }
  }
}

TEST(RowArithmeticTest, AStepIsAddedScaled) {
  std::mt19937 random(6);
  const std::vector<float> row = randomRow(random, kStepRowFloats, 1.0f);
  std::vector<float> values = randomRow(random, kStepRowFloats, 50.0f);
  std::vector<float> expected = values;
  // The vectors are compared for equality, so add_step must round as this loop does.
  for (int i = 0; i < kStepRowFloats; ++i) expected[i] += -3.25f * row[i];
  portableRowArithmetic().add_step(values.data(), row.data(), -3.25f);
  EXPECT_EQ(expected, values);
}

TEST(RowArithmeticTest, Avx2GivesThePortableFloats) {
  const RowArithmetic* avx2 = avx2RowArithmetic();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor or in this build";
  const RowArithmetic& portable = portableRowArithmetic();
  // Where AVX2 can be used, rowArithmetic() must pick that very object.
  EXPECT_EQ(avx2, &rowArithmetic());
  std::mt19937 random(7);
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE(trial);
    // One pair of rows serves all three operations, so kReadingRowFloats must not be smaller than
    // kSourceRowFloats or kStepRowFloats.
    const std::vector<float> row = randomRow(random, kReadingRowFloats, 1.0f);
    const std::vector<float> values = randomRow(random, kReadingRowFloats, 128.0f);
    // Bit for bit: a NaN would not compare equal, and none is made.
    EXPECT_EQ(portable.reading_product(row.data(), values.data()),
              avx2->reading_product(row.data(), values.data()));
    EXPECT_EQ(portable.source_product(row.data(), values.data()),
              avx2->source_product(row.data(), values.data()));
    std::vector<float> added_portable = values;
    std::vector<float> added_avx2 = values;
    // Gives each trial its own scale, seldom a round number, so the products need rounding.
    const float size = values[3] / 7.0f;
    portable.add_step(added_portable.data(), row.data(), size);
    avx2->add_step(added_avx2.data(), row.data(), size);
    EXPECT_EQ(added_portable, added_avx2);
  }
}

}  // namespace
