#include "picture/screen12.h"

void convertScreen12(const Canvas&, VramImage) {}
