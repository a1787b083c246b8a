// Canvases and picture buffers for the picture conversion tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/canvas.h"
#include "picture/vram_image.h"

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

/// A black canvas on the heap (it is too large to be a comfortable local).
inline std::unique_ptr<Canvas> makeBlackCanvas() {
  auto canvas = std::make_unique<Canvas>();
  canvas->bytes.fill(0);
  return canvas;
}

inline void paintPixel(Canvas& canvas, int x, int y, Rgb colour) {
  uint8_t* pixel = canvas.bytes.data() + y * kCanvasRowBytes + x * kCanvasPixelBytes;
  pixel[0] = colour.red;
  pixel[1] = colour.green;
  pixel[2] = colour.blue;
}

inline void paintRectangle(Canvas& canvas, int left, int top, int width, int height,
                           Rgb colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) paintPixel(canvas, x, y, colour);
  }
}

/// A picture buffer filled with a byte that no conversion of a black canvas writes, so that
/// an unwritten byte shows.
inline std::vector<uint8_t> makeStainedPicture(uint8_t stain = 0xA5) {
  return std::vector<uint8_t>(kVramImageBytes, stain);
}

inline VramImage asVramImage(std::vector<uint8_t>& picture) {
  return VramImage(picture.data(), kVramImageBytes);
}
