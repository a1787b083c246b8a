#include "qvnplay/screen_render.h"

#include <algorithm>
#include <cstring>

#include "qvnplay/player_contract.h"

namespace {

constexpr int kModeRegister25 = 25;
constexpr uint8_t kYjkOn = 0x08;
constexpr int kYjkGroupPixels = 4;
constexpr int kLevelMax5 = 31;

int clampLevel(int v) { return std::clamp(v, 0, kLevelMax5); }

uint8_t level5To8(int v) { return static_cast<uint8_t>((v * 255 + kLevelMax5 / 2) / kLevelMax5); }

/// A signed 6-bit number from its two 3-bit halves.
int signed6(int low, int high) {
  const int v = low | (high << 3);
  return v >= 32 ? v - 64 : v;
}

/// Screen 12: four pixels share J and K, held in the low 3 bits of their bytes (K in bytes 0
/// and 1, J in bytes 2 and 3, low half first); bits 7-3 are each pixel's Y.
void renderYjkRow(const uint8_t* row, uint8_t* out) {
  for (int x = 0; x < kPageWidth; x += kYjkGroupPixels) {
    const uint8_t* g = row + x;
    const int k = signed6(g[0] & 7, g[1] & 7);
    const int j = signed6(g[2] & 7, g[3] & 7);
    for (int i = 0; i < kYjkGroupPixels; ++i) {
      const int y = g[i] >> 3;
      uint8_t* pixel = out + (x + i) * 3;
      pixel[0] = level5To8(clampLevel(y + j));
      pixel[1] = level5To8(clampLevel(y + k));
      pixel[2] = level5To8(clampLevel((5 * y - 2 * j - k) / 4));
    }
  }
}

/// Screen 8: green in bits 7-5, red in bits 4-2, blue in bits 1-0.
void renderGrbRow(const uint8_t* row, uint8_t* out) {
  for (int x = 0; x < kPageWidth; ++x) {
    const uint8_t v = row[x];
    uint8_t* pixel = out + x * 3;
    pixel[0] = static_cast<uint8_t>(((v >> 2) & 7) * 255 / 7);
    pixel[1] = static_cast<uint8_t>((v >> 5) * 255 / 7);
    pixel[2] = static_cast<uint8_t>((v & 3) * 255 / 3);
  }
}

void widenRow(const uint8_t* line, int scale, uint8_t* out) {
  for (int x = 0; x < kPageWidth; ++x)
    for (int s = 0; s < scale; ++s) std::memcpy(out + (x * scale + s) * 3, line + x * 3, 3);
}

}  // namespace

int renderedWidth(int scale) { return kPageWidth * scale; }
int renderedHeight(int scale) { return kPageHeight * scale; }

void renderPage(const Vdp& vdp, uint32_t page_base, int scale, uint8_t* rgb) {
  const bool yjk = (vdp.registers[kModeRegister25] & kYjkOn) != 0;
  const size_t out_row = static_cast<size_t>(renderedWidth(scale)) * 3;
  uint8_t line[kPageWidth * 3];
  for (int y = 0; y < kPageHeight; ++y) {
    const uint8_t* row = vdp.vram.data() + page_base + static_cast<uint32_t>(y * kPageWidth);
    if (yjk)
      renderYjkRow(row, line);
    else
      renderGrbRow(row, line);
    uint8_t* first = rgb + static_cast<size_t>(y * scale) * out_row;
    widenRow(line, scale, first);
    for (int s = 1; s < scale; ++s) std::memcpy(first + s * out_row, first, out_row);
  }
}
