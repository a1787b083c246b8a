// Canvas to screen 12 (YJK) picture.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas; the YJK table must have been built. Sixteen pixels at a time
/// where the processor has SSSE3, else convertScreen12Portable.
void convertScreen12(const Canvas& canvas, VramImage out);

/// The same conversion, one group at a time, in plain C++ for every processor.
void convertScreen12Portable(const Canvas& canvas, VramImage out);
