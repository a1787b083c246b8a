// How alike two pictures look: the structural similarity (SSIM) of their luma, as Wang,
// Bovik, Sheikh and Simoncelli define it (IEEE Trans. Image Processing 13(4), 2004), with
// square windows of uniform weight.
//
// The luma of a pixel is Y = 0.299 R + 0.587 G + 0.114 B (the BT.601 weights), computed
// exactly. Windows of 8 x 8 pixels are laid over the picture area every 4 pixels across and
// down, as long as they fit; an area less than 8 pixels wide (or high) has windows as wide
// (or high) as itself. In every window, with the means mu, the variances sigma^2 and the
// covariance sigma_ab taken over the window's N pixels (sigma with N - 1 in the denominator,
// as the paper's equations 5 and 11; zero for a window of one pixel):
//
//   SSIM = (2 mu_a mu_b + C1) (2 sigma_ab + C2) / ((mu_a^2 + mu_b^2 + C1) (sigma_a^2 + sigma_b^2 + C2))
//
// with C1 = (0.01 x 255)^2 and C2 = (0.03 x 255)^2. The picture's SSIM is the mean over its
// windows: 1 for identical pictures, lower the less alike they look.
#pragma once

#include <cstdint>
#include <vector>

#include "qvnplay/meter/picture_error.h"

/// The luma of a picture area, row after row, in thousandths of a level:
/// 299 R + 587 G + 114 B, exact.
struct AreaLuma {
  std::vector<uint32_t> levels;
  int width = 0;
  int height = 0;
};

/// The luma of the area of a 256 x 212 RGB picture (rows 768 bytes apart).
void computeAreaLuma(const uint8_t* rgb, const PictureArea& area, AreaLuma& luma);

/// The SSIM of two lumas of the same area.
double lumaSsim(const AreaLuma& a, const AreaLuma& b);
