// Canvas to screen 12 (YJK) picture.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas; the YJK table must have been built.
void convertScreen12(const Canvas& canvas, VramImage out);

/// Converts the four pixels at rgb (12 canvas bytes) into the group's four picture bytes,
/// with the YJK table at table.
void convertScreen12Group(const uint8_t* rgb, const uint8_t* table, uint8_t* out);
