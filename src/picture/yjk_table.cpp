#include "picture/yjk_table.h"

#include <cstring>

#include "picture/colour_error.h"

// In YJK mode the V9958 derives a pixel's red, green and blue from its own 5-bit Y and the
// J, K pair that its group of four shares, and clamps each level to 0-31. Near the edges of
// the colour cube several Y values therefore show one colour; the table maps each of them to
// the smallest, so that one displayed colour of a group always gets one Y.

namespace {

constexpr int kLuminanceCount = 32;
constexpr int kChromaMin = -32;
constexpr int kChromaMax = 31;
/// Displayed colours, red * 1024 + green * 32 + blue.
constexpr int kDisplayedColourCount = 32 * 32 * 32;
/// First-Y map mark for a colour that no Y has shown yet (Y never reaches it).
constexpr uint8_t kNoLuminanceYet = 0x80;

uint8_t g_table[kYjkTableBytes];
uint8_t g_table_by_chroma[kYjkTableBytes];

/// The colour that luminance y shows with chroma j, k, as red * 1024 + green * 32 + blue.
int displayedColour(int y, int j, int k) {
  return redLevel(y, j) * 1024 + greenLevel(y, k) * 32 + blueLevel(y, j, k);
}

}  // namespace

void buildYjkTable() {
  // The map is local and cleared for every (J, K): which Y came first for a colour only
  // means something within one chroma pair.
  uint8_t first_luminance[kDisplayedColourCount];
  for (int j = kChromaMin; j <= kChromaMax; ++j) {
    for (int k = kChromaMin; k <= kChromaMax; ++k) {
      std::memset(first_luminance, kNoLuminanceYet, sizeof first_luminance);
      for (int y = 0; y < kLuminanceCount; ++y) {
        uint8_t& first = first_luminance[displayedColour(y, j, k)];
        if (first == kNoLuminanceYet) first = static_cast<uint8_t>(y);
        g_table[yjkTableIndex(y, j, k)] = first;
        g_table_by_chroma[yjkByChromaIndex(y, j, k)] = first;
      }
    }
  }
}

const uint8_t* yjkTable() { return g_table; }

const uint8_t* yjkTableByChroma() { return g_table_by_chroma; }
