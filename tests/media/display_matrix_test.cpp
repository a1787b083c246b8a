#include "media/display_matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

extern "C" {
#include <libavutil/display.h>
}

namespace {

using Matrix = std::array<int32_t, 9>;

/// The matrix that MP4's track header holds for a picture turned by angle degrees (as
/// libavutil counts them) and then mirrored.
Matrix turned(double angle, bool hflip = false, bool vflip = false) {
  Matrix matrix{};
  av_display_rotation_set(matrix.data(), angle);
  av_display_matrix_flip(matrix.data(), hflip, vflip);
  return matrix;
}

std::string describe(const std::vector<FilterStep>& steps) {
  std::string text;
  for (const FilterStep& step : steps) text += step.name + "=" + step.arguments + " ";
  return text;
}

TEST(DisplayMatrix, TurnsThePictureAsTheFfmpegToolDoes) {
  struct Case {
    const char* name;
    Matrix matrix;
    const char* steps;
  } const kCases[] = {
      {"as decoded", turned(0), ""},
      // A phone held upright: "rotate 90" in the file, the picture turned clockwise.
      {"a quarter turn clockwise", turned(90), "transpose=clock "},
      {"a quarter turn the other way", turned(-90), "transpose=cclock "},
      {"a half turn", turned(180), "hflip= vflip= "},
      {"mirrored left to right", turned(0, true), "hflip= "},
      {"mirrored top to bottom", turned(0, false, true), "vflip= "},
      {"a quarter turn, mirrored", turned(90, true), "transpose=cclock_flip "},
      {"the other quarter turn, mirrored", turned(-90, true), "transpose=clock_flip "},
      {"no whole quarter turn", turned(45), ""},
      {"a matrix of zeros", Matrix{}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(uprightFilters(c.matrix.data())), c.steps);
  }
  EXPECT_TRUE(uprightFilters(nullptr).empty());
}

}  // namespace
