#include "picture/screen12.h"

#include "picture/yjk_table.h"

// Screen 12 stores a row as groups of four pixels. Each byte carries one pixel's 5-bit
// luminance in bits 7-3; the low 3 bits of the four bytes together hold the group's chroma
// K (bytes 0 and 1) and J (bytes 2 and 3) as 6-bit two's complement, low half first.
//
// All divisions below are C++ signed divisions, which truncate toward zero as the colour
// model wants: a pixel's chroma is truncated first, then the sum of the four is divided
// again. An arithmetic shift would round negative chroma down instead (pure blue would get
// J = K = -16 rather than -15).

namespace {

constexpr int kGroupPixels = 4;
constexpr int kGroupsPerRow = kScreenWidth / kGroupPixels;  // 64
constexpr int kGroupCanvasBytes = kGroupPixels * kCanvasPixelBytes;  // 12

/// Luminance and chroma of one pixel, from its canvas bytes cut to 5 bits.
struct PixelYjk {
  int y;
  int j;
  int k;
};

inline PixelYjk pixelYjk(const uint8_t* rgb) {
  const int red = rgb[0] >> 3;
  const int green = rgb[1] >> 3;
  const int blue = rgb[2] >> 3;
  const int weighted = green + 2 * red + 4 * blue;  // 0 to 217, never negative
  return {weighted >> 3, (8 * red - weighted) / 8, (8 * green - weighted) / 8};
}

}  // namespace

void convertScreen12Group(const uint8_t* rgb, const uint8_t* table, uint8_t* out) {
  const PixelYjk p0 = pixelYjk(rgb);
  const PixelYjk p1 = pixelYjk(rgb + 3);
  const PixelYjk p2 = pixelYjk(rgb + 6);
  const PixelYjk p3 = pixelYjk(rgb + 9);
  // Y stays within 0..27, J within -19..23 and K within -23..27: every index lies inside
  // the table, so nothing needs clamping.
  const int j = (p0.j + p1.j + p2.j + p3.j) / 4;
  const int k = (p0.k + p1.k + p2.k + p3.k) / 4;
  out[0] = static_cast<uint8_t>((table[yjkTableIndex(p0.y, j, k)] << 3) | (k & 7));
  out[1] = static_cast<uint8_t>((table[yjkTableIndex(p1.y, j, k)] << 3) | ((k & 63) >> 3));
  out[2] = static_cast<uint8_t>((table[yjkTableIndex(p2.y, j, k)] << 3) | (j & 7));
  out[3] = static_cast<uint8_t>((table[yjkTableIndex(p3.y, j, k)] << 3) | ((j & 63) >> 3));
}

void convertScreen12(const Canvas& canvas, VramImage out) {
  const uint8_t* table = yjkTable();
  const uint8_t* rgb = canvas.bytes.data();
  uint8_t* picture = out.data();
  // Canvas rows and picture rows are both contiguous, so the whole picture is one run of
  // groups: 12 canvas bytes in, 4 picture bytes out.
  for (int group = 0; group < kGroupsPerRow * kScreenHeight; ++group) {
    convertScreen12Group(rgb, table, picture);
    rgb += kGroupCanvasBytes;
    picture += kGroupPixels;
  }
}
