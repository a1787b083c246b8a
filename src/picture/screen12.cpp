#include "picture/screen12.h"

#include <array>
#include <cstdint>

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

// A pixel's luminance and chroma depend only on its colour cut to 5 bits per component, so
// they are worked out once for each of the 32768 colours. Each entry holds J + 32 in bits
// 0-9, K + 32 in bits 10-19 and Y in bits 20-24: the entries of a group's four pixels are
// added as they stand, and the sums of J and K come out of their fields (4 x 63 fits in 10
// bits) with 4 x 32 to take off.
constexpr int kChromaBias = 32;
constexpr int kChromaFieldBits = 10;
constexpr uint32_t kChromaFieldMask = (1u << kChromaFieldBits) - 1;
constexpr int kLuminanceShift = 2 * kChromaFieldBits;
constexpr int kColourCount = 32 * 32 * 32;

constexpr uint32_t pixelEntry(int red, int green, int blue) {
  const int weighted = green + 2 * red + 4 * blue;  // 0 to 217, never negative
  const int y = weighted >> 3;
  const int j = (8 * red - weighted) / 8;
  const int k = (8 * green - weighted) / 8;
  return static_cast<uint32_t>(j + kChromaBias) |
         static_cast<uint32_t>(k + kChromaBias) << kChromaFieldBits |
         static_cast<uint32_t>(y) << kLuminanceShift;
}

constexpr std::array<uint32_t, kColourCount> makePixelEntries() {
  std::array<uint32_t, kColourCount> entries{};
  for (int colour = 0; colour < kColourCount; ++colour)
    entries[colour] = pixelEntry(colour >> 10, (colour >> 5) & 31, colour & 31);
  return entries;
}

constexpr std::array<uint32_t, kColourCount> kPixelEntries = makePixelEntries();

/// The entry of the pixel at rgb: its colour cut to 5 bits, red, green, blue.
inline uint32_t entryOf(const uint8_t* rgb) {
  const unsigned colour = (unsigned{rgb[0]} >> 3) << 10 | (unsigned{rgb[1]} >> 3) << 5 |
                          unsigned{rgb[2]} >> 3;
  return kPixelEntries[colour];
}

inline int luminanceOf(uint32_t entry) { return static_cast<int>(entry >> kLuminanceShift); }

/// Converts the four pixels at rgb (12 canvas bytes) into the group's four picture bytes.
inline void convertGroup(const uint8_t* rgb, const uint8_t* table, uint8_t* out) {
  const uint32_t e0 = entryOf(rgb);
  const uint32_t e1 = entryOf(rgb + 3);
  const uint32_t e2 = entryOf(rgb + 6);
  const uint32_t e3 = entryOf(rgb + 9);
  const uint32_t sum = e0 + e1 + e2 + e3;
  constexpr int kSumBias = kGroupPixels * kChromaBias;
  const int j = (static_cast<int>(sum & kChromaFieldMask) - kSumBias) / 4;
  const int k = (static_cast<int>((sum >> kChromaFieldBits) & kChromaFieldMask) - kSumBias) / 4;
  // Y stays within 0..27, J within -19..23 and K within -23..27: every index lies inside
  // the table, so nothing needs clamping.
  const uint8_t* luminances = table + yjkByChromaIndex(0, j, k);
  out[0] = static_cast<uint8_t>((luminances[luminanceOf(e0)] << 3) | (k & 7));
  out[1] = static_cast<uint8_t>((luminances[luminanceOf(e1)] << 3) | ((k & 63) >> 3));
  out[2] = static_cast<uint8_t>((luminances[luminanceOf(e2)] << 3) | (j & 7));
  out[3] = static_cast<uint8_t>((luminances[luminanceOf(e3)] << 3) | ((j & 63) >> 3));
}

}  // namespace

void convertScreen12(const Canvas& canvas, VramImage out) {
  const uint8_t* table = yjkTableByChroma();
  const uint8_t* rgb = canvas.bytes.data();
  uint8_t* picture = out.data();
  // Canvas rows and picture rows are both contiguous, so the whole picture is one run of
  // groups: 12 canvas bytes in, 4 picture bytes out.
  for (int group = 0; group < kGroupsPerRow * kScreenHeight; ++group) {
    convertGroup(rgb, table, picture);
    rgb += kGroupCanvasBytes;
    picture += kGroupPixels;
  }
}
