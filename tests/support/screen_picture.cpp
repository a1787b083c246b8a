/*
 * Builds pictures of 256 by 212 pixels, three bytes each: one in a single colour, one of noise
 * that is the same for the same seed.
 */
#include "support/screen_picture.h"

#include <cstddef>

namespace {

constexpr size_t kPictureLevels = 256 * 212 * 3;

}  // namespace

ScreenPicture uniformPicture(uint8_t r, uint8_t g, uint8_t b) {
  ScreenPicture picture(kPictureLevels);
  for (size_t i = 0; i < kPictureLevels; i += 3) {
    picture[i] = r;
    picture[i + 1] = g;
    picture[i + 2] = b;
  }
  return picture;
}

ScreenPicture noisePicture(uint32_t seed) {
  ScreenPicture picture(kPictureLevels);
  for (uint8_t& level : picture) {
    seed = seed * 1664525u + 1013904223u;  // a linear congruential generator
    // The top byte is used because the low bits of such a generator repeat after short periods.
    level = static_cast<uint8_t>(seed >> 24);
  }
  return picture;
}
