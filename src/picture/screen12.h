// Canvas to screen 12 (YJK) picture.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas; the YJK table must have been built.
void convertScreen12(const Canvas& canvas, VramImage out);
