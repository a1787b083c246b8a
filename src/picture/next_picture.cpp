#include "picture/next_picture.h"

int convertNextFrame(MediaSource&, const ConversionSettings&, Canvas&, VramImage) { return -1; }
