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

/// The same sum, given up once it has passed bound: then some number above bound. For
/// finding the closest of several pictures, where most are found out after a few rows.
uint64_t areaSquaredErrorWithin(const uint8_t* shown, const uint8_t* source,
                                const PictureArea& area, uint64_t bound);

/// True when the two pictures hold the same levels over the area.
bool areaEqual(const uint8_t* a, const uint8_t* b, const PictureArea& area);

/// 10 log10(255^2 / MSE) in dB, with the MSE squared_error / levels; +infinity for a
/// picture without error.
double psnrOf(uint64_t squared_error, int64_t levels);
