// Turns a VRAM page into the RGB picture that the screen shows.
#pragma once

#include <cstdint>

#include "qvnplay/machine/v9958.h"

/// Size of an RGB picture of a page: 3 bytes (red, green, blue) per pixel, rows in order.
constexpr int kRenderScaleMax = 2;

int renderedWidth(int scale);
int renderedHeight(int scale);

/// Renders the 256 x 212 pixels of the page at page_base in the mode that register 25
/// selects (YJK: screen 12, else screen 8), each pixel scale x scale times, into rgb
/// (renderedWidth(scale) * renderedHeight(scale) * 3 bytes).
void renderPage(const Vdp& vdp, uint32_t page_base, int scale, uint8_t* rgb);
