// How far a picture that the screen shows lies from the source picture: the squared error
// of every colour level over the picture area, and PSNR.
#pragma once

#include <cstdint>

/// The rectangle of the 256 x 212 screen that the source picture covers.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/// Colour levels in the area: three (red, green, blue) per pixel.
int64_t areaLevels(const PictureArea& area);

/// The sum over the area of (shown - source)^2 for each colour level. Both pictures are
/// 256 x 212 RGB pixels, rows 768 bytes apart.
uint64_t areaSquaredError(const uint8_t* shown, const uint8_t* source, const PictureArea& area);

/// 10 log10(255^2 / MSE) in dB, with the MSE squared_error / levels; +infinity for a
/// picture without error.
double psnrOf(uint64_t squared_error, int64_t levels);
