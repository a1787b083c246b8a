/*
 * Turns a VRAM page into RGB row by row: each row is decoded once, widened by repeating its
 * pixels, then copied down to fill the scaled height.
 */
#include "qvnplay/output/screen_render.h"

#include <cstring>

#include "qvnplay/machine/player_contract.h"
#include "qvnplay/machine/screen_colours.h"

namespace {

// At scale 2, pixel 5 fills output pixels 10 and 11, bytes 30 to 35.
void widenRow(const uint8_t* line, int scale, uint8_t* out) {
  for (int x = 0; x < kPageWidth; ++x)
    for (int s = 0; s < scale; ++s) std::memcpy(out + (x * scale + s) * 3, line + x * 3, 3);
}

}  // namespace

int renderedWidth(int scale) { return kPageWidth * scale; }
int renderedHeight(int scale) { return kPageHeight * scale; }

void renderPage(const Vdp& vdp, uint32_t page_base, int scale, uint8_t* rgb) {
  const bool yjk = showsYjk(vdp);
  const size_t out_row = static_cast<size_t>(renderedWidth(scale)) * 3;
  uint8_t line[kPageWidth * 3];
  for (int y = 0; y < kPageHeight; ++y) {
    const uint8_t* row = vdp.vram.data() + page_base + static_cast<uint32_t>(y * kPageWidth);
    decodePageRow(row, yjk, line);
    uint8_t* first = rgb + static_cast<size_t>(y * scale) * out_row;
    widenRow(line, scale, first);
    // widenRow has already filled copy 0, so scale 1 copies nothing here.
    for (int s = 1; s < scale; ++s) std::memcpy(first + s * out_row, first, out_row);
  }
}
