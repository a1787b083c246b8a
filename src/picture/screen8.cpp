#include "picture/screen8.h"

void convertScreen8(const Canvas&, VramImage) {}
