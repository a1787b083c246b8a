// Screen-sized RGB pictures (256 x 212 pixels, rows 768 bytes apart) with known content, for
// the tests of the measures that compare pictures.
#pragma once

#include <cstdint>
#include <vector>

using ScreenPicture = std::vector<uint8_t>;

/// Every pixel (r, g, b).
ScreenPicture uniformPicture(uint8_t r, uint8_t g, uint8_t b);

/// Pseudo-random levels, the same for a seed on every run.
ScreenPicture noisePicture(uint32_t seed);
