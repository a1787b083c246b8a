// Canvas to screen 12 picture in the colours closest to the canvas.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas so that every group of four pixels shows the colours nearest to
/// its canvas pixels that the group's J, K and four Y can show, and never farther than the
/// plain conversion's. The YJK table must have been built.
void convertHqScreen12(const Canvas& canvas, VramImage out);

/// The same for rows first_row to before end_row only.
void convertHqScreen12Rows(const Canvas& canvas, VramImage out, int first_row, int end_row);

/// The same for `groups` groups that lie one after the other: 12 canvas bytes each at rgb, 4
/// picture bytes each at out. Eight groups at a time where the processor has AVX2, else as
/// convertHqScreen12GroupsPortable. The YJK table must have been built.
void convertHqScreen12Groups(const uint8_t* rgb, int groups, uint8_t* out);

/// The same, one group at a time (convertHqScreen12Group), in plain C++ for every processor.
void convertHqScreen12GroupsPortable(const uint8_t* rgb, int groups, uint8_t* out);

/// Converts the four pixels at rgb (12 canvas bytes) into the group's four picture bytes,
/// with the YJK table in its chroma-major order (yjkTableByChroma).
void convertHqScreen12Group(const uint8_t* rgb, const uint8_t* table, uint8_t* out);
