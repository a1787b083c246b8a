#include "qvnplay/meter/picture_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(PictureError, CountsOnlyThePictureArea) {
  std::vector<uint8_t> shown(256 * 212 * 3, 0);
  std::vector<uint8_t> source(256 * 212 * 3, 0);
  const PictureArea area{4, 10, 8, 2};
  // Inside: the area's first and last level. Outside: just left of it and the row below.
  shown[(10 * 256 + 4) * 3] = 10;
  shown[(11 * 256 + 11) * 3 + 2] = 3;
  source[(11 * 256 + 11) * 3 + 2] = 7;
  shown[(10 * 256 + 3) * 3 + 2] = 200;
  shown[(12 * 256 + 4) * 3] = 200;
  EXPECT_EQ(areaSquaredError(shown.data(), source.data(), area), 100u + 16u);
  EXPECT_EQ(areaLevels(area), 8 * 2 * 3);
}

TEST(PictureError, GivesUpOnceTheBoundIsPassedAndTellsEqualAreas) {
  std::vector<uint8_t> shown(256 * 212 * 3, 0);
  std::vector<uint8_t> source(256 * 212 * 3, 0);
  const PictureArea area{0, 0, 256, 212};
  shown[0] = 10;                      // row 0: 100
  shown[(5 * 256) * 3] = 20;          // row 5: 400
  shown[(211 * 256 + 255) * 3] = 30;  // the last row: 900
  EXPECT_EQ(areaSquaredErrorWithin(shown.data(), source.data(), area, 1400), 1400u);
  EXPECT_EQ(areaSquaredErrorWithin(shown.data(), source.data(), area, UINT64_MAX), 1400u);
  // Past 99 after row 0: some number above the bound, without the last row.
  const uint64_t given_up = areaSquaredErrorWithin(shown.data(), source.data(), area, 99);
  EXPECT_GT(given_up, 99u);
  EXPECT_LT(given_up, 1400u);

  EXPECT_FALSE(areaEqual(shown.data(), source.data(), area));
  EXPECT_TRUE(areaEqual(shown.data(), source.data(), {1, 0, 255, 211}));
}

TEST(PictureError, PsnrOfTheMeanSquaredError) {
  // MSE 255^2 / 100 gives 20 dB; MSE 1 gives 48.13 dB.
  EXPECT_DOUBLE_EQ(psnrOf(65025, 100), 20.0);
  EXPECT_NEAR(psnrOf(300, 300), 48.1308, 1e-4);
  EXPECT_TRUE(std::isinf(psnrOf(0, 300)));
}

}  // namespace
