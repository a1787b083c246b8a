// The 256 x 212 RGB picture between the video decoder and the picture converters.
#pragma once

#include <array>
#include <cstdint>

constexpr int kCanvasWidth = 256;
constexpr int kCanvasHeight = 212;
constexpr int kCanvasPixelBytes = 3;                                  // red, green, blue
constexpr int kCanvasRowBytes = kCanvasWidth * kCanvasPixelBytes;     // 768
constexpr int kCanvasBytes = kCanvasRowBytes * kCanvasHeight;         // 162816

/// Pixel (x, y) starts at byte 768 * y + 3 * x. Allocated (and cleared) by the conversion run.
struct Canvas {
  std::array<uint8_t, kCanvasBytes> bytes;
};
