// Canvas to screen 12 (YJK) picture.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas; the YJK table must have been built. Sixteen pixels at a time
/// where the processor has SSSE3, else convertScreen12Portable.
void convertScreen12(const Canvas& canvas, VramImage out);

/// The same conversion, one group at a time, in plain C++ for every processor.
void convertScreen12Portable(const Canvas& canvas, VramImage out);

/// Converts the four pixels at rgb (12 canvas bytes) into the group's four picture bytes,
/// with the YJK table in its chroma-major order (yjkTableByChroma).
void convertScreen12Group(const uint8_t* rgb, const uint8_t* table_by_chroma, uint8_t* out);
