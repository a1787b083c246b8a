/*
 * Checks the SSIM of picture areas against three yardsticks: exactly 1 for a picture and itself, a
 * closed formula for uniform pictures, and a slow recomputation for noise. The measured scores go
 * through pictureSsim, which turns each picture's area into luma before it scores the pair. The
 * slow path reads the pixels anew for each window and shares no arithmetic with the measured one,
 * so a slip in either shows as a difference.
 */
#include "qvnplay/meter/picture_ssim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/screen_picture.h"

namespace {

using Picture = ScreenPicture;

constexpr size_t kPictureLevels = 256 * 212 * 3;

double pictureSsim(const uint8_t* a, const uint8_t* b, const PictureArea& area) {
  AreaLuma luma_a;
  AreaLuma luma_b;
  computeAreaLuma(a, area, luma_a);
  computeAreaLuma(b, area, luma_b);
  return lumaSsim(luma_a, luma_b);
}

double luma(const Picture& p, int x, int y) {
  const uint8_t* pixel = p.data() + (y * 256 + x) * 3;
  return 0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2];
}

/// The definition read plainly: every window's statistics from its pixels, in doubles.
double plainSsim(const Picture& a, const Picture& b, const PictureArea& area) {
  // An area shorter than 8 on a side gets a window as long as that side, so 7 by 5 is a single
  // window of 35 pixels. With a fixed 8 no window would fit, and the mean at the end would divide
  // by zero.
  const int side_x = area.width < 8 ? area.width : 8;
  const int side_y = area.height < 8 ? area.height : 8;
  const int n = side_x * side_y;
  // C1 and C2 of SSIM for levels up to 255: (0.01 x 255)^2 = 6.5025 and (0.03 x 255)^2 = 58.5225.
  const double c1 = 2.55 * 2.55;
  const double c2 = 7.65 * 7.65;
  double sum = 0;
  int windows = 0;
  // Windows start every 4 pixels and must fit whole. A width of 29 gives starts 0 to 20 and a
  // height of 18 gives 0 to 8, so 6 x 3 windows; the last column and the last two rows count in
  // none.
  for (int y0 = 0; y0 + side_y <= area.height; y0 += 4) {
    for (int x0 = 0; x0 + side_x <= area.width; x0 += 4) {
      double mean_a = 0, mean_b = 0;
      for (int y = y0; y < y0 + side_y; ++y)
        for (int x = x0; x < x0 + side_x; ++x) {
          mean_a += luma(a, area.x + x, area.y + y) / n;
          mean_b += luma(b, area.x + x, area.y + y) / n;
        }
      double var_a = 0, var_b = 0, cov = 0;
      for (int y = y0; y < y0 + side_y; ++y)
        for (int x = x0; x < x0 + side_x; ++x) {
          const double da = luma(a, area.x + x, area.y + y) - mean_a;
          const double db = luma(b, area.x + x, area.y + y) - mean_b;
          var_a += da * da;
          var_b += db * db;
          cov += da * db;
        }
      // A single pixel leaves n - 1 at zero. Its sums are already 0, so the score is then the
      // luminance term alone.
      if (n > 1) {
        var_a /= n - 1;
        var_b /= n - 1;
        cov /= n - 1;
      }
      sum += (2 * mean_a * mean_b + c1) * (2 * cov + c2) /
             ((mean_a * mean_a + mean_b * mean_b + c1) * (var_a + var_b + c2));
      ++windows;
    }
  }
  return sum / windows;
}

TEST(PictureSsim, IdenticalPicturesScoreOne) {
  const Picture noise = noisePicture(7);
  const Picture black = uniformPicture(0, 0, 0);
  for (const PictureArea& area : {PictureArea{0, 0, 256, 212}, PictureArea{3, 5, 1, 1}}) {
    EXPECT_EQ(pictureSsim(noise.data(), noise.data(), area), 1.0);
    EXPECT_EQ(pictureSsim(black.data(), black.data(), area), 1.0);
  }
}

TEST(PictureSsim, UniformPicturesScoreTheirLuminanceTerm) {
  // Without variance SSIM is (2 mu_a mu_b + C1) / (mu_a^2 + mu_b^2 + C1): grey 100 against
  // (219, 219, 255), whose luma is 223.104.
  const Picture grey = uniformPicture(100, 100, 100);
  const Picture light = uniformPicture(219, 219, 255);
  const double expected = (2 * 100 * 223.104 + 6.5025) / (100 * 100 + 223.104 * 223.104 + 6.5025);
  EXPECT_NEAR(pictureSsim(grey.data(), light.data(), {0, 0, 256, 212}), expected, 1e-12);
  EXPECT_NEAR(expected, 0.7465, 1e-4);
}

TEST(PictureSsim, AgreesWithTheDefinitionReadPlainly) {
  const Picture a = noisePicture(1);
  Picture b = noisePicture(2);
  // Partly alike, so that the covariance is not near zero.
  for (size_t i = 0; i < kPictureLevels; i += 2) b[i] = a[i];
  struct Case {
    const char* name;
    PictureArea area;
  } const kCases[] = {
      {"whole screen", {0, 0, 256, 212}},
      {"sides that 4 does not divide", {5, 3, 29, 18}},
      {"narrower and lower than a window", {100, 50, 7, 5}},
      {"one window", {0, 0, 8, 8}},
      {"one row of windows", {0, 100, 256, 8}},
      {"one column, narrow", {250, 0, 3, 212}},
      {"one pixel", {255, 211, 1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const double ssim = pictureSsim(a.data(), b.data(), c.area);
    EXPECT_NEAR(ssim, plainSsim(a, b, c.area), 1e-9);
    EXPECT_LT(ssim, 1.0);
  }
}

}  // namespace
