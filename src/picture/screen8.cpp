#include "picture/screen8.h"

// A screen 8 byte is one pixel: green in bits 7-5, red in bits 4-2, blue in bits 1-0. Each
// component keeps only its top bits; there is no rounding or dithering.

namespace {

constexpr uint8_t kTopThreeBits = 0xE0;

inline uint8_t screen8Pixel(const uint8_t* rgb) {
  return static_cast<uint8_t>((rgb[1] & kTopThreeBits) | ((rgb[0] & kTopThreeBits) >> 3) |
                              (rgb[2] >> 6));
}

}  // namespace

void convertScreen8(const Canvas& canvas, VramImage out) {
  const uint8_t* rgb = canvas.bytes.data();
  uint8_t* picture = out.data();
  // Canvas and picture rows are contiguous and of the same width, so one run covers both.
  for (int pixel = 0; pixel < kVramImageBytes; ++pixel) {
    picture[pixel] = screen8Pixel(rgb);
    rgb += kCanvasPixelBytes;
  }
}
