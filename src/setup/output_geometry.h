// Size and position of the picture on the 256 x 212 screen.
#pragma once

#include "setup/settings.h"

/// Sets output_width, output_height, position_x and position_y from "/size", or from the
/// source size fitted to the screen, shrunk by scale and stretched by 8/7 with
/// aspect_correction, and prints them. Returns 0, or -1 after the invalid-size message.
int computeOutputGeometry(ConversionSettings& settings, int source_width, int source_height);
