// Canvas to screen 8 (3-3-2) picture.
#pragma once

#include "media/canvas.h"
#include "picture/vram_image.h"

/// Converts the whole canvas: green bits 7-5, red bits 7-5, blue bits 7-6.
void convertScreen8(const Canvas& canvas, VramImage out);
