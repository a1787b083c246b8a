// Canvas to screen 8 picture in the nearest colours.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas, every component to the nearest level that screen 8 shows
/// (3 bits of green and red, 2 of blue), where the plain conversion cuts to the top bits.
void convertHqScreen8(const Canvas& canvas, VramImage out);

/// The same for rows first_row to before end_row only.
void convertHqScreen8Rows(const Canvas& canvas, VramImage out, int first_row, int end_row);

/// Converts `groups` groups of four pixels at rgb (12 canvas bytes each) into their picture
/// bytes at out (4 each). Eight groups at a time where the processor has AVX2, else as
/// convertHqScreen8Pixels.
void convertHqScreen8Groups(const uint8_t* rgb, int groups, uint8_t* out);

/// Converts count pixels at rgb (3 canvas bytes each) into count picture bytes at out, one at
/// a time, in plain C++ for every processor.
void convertHqScreen8Pixels(const uint8_t* rgb, int count, uint8_t* out);
