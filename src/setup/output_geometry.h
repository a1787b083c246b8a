// Size and position of the picture on the 256 x 212 screen.
#pragma once

#include "setup/settings.h"

/// Sets output_width, output_height, position_x and position_y from "/size", or from the
/// source size fitted to the screen, shrunk by scale and stretched by 8/7 with
/// aspect_correction, and prints them. Returns 0, or -1 after the invalid-size message.
int computeOutputGeometry(ConversionSettings& settings, int source_width, int source_height);

/// A rectangle of the 256 x 212 canvas, in pixels.
struct CanvasRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/// Where a frame of frame_width x frame_height goes: the whole output rectangle for a frame of
/// the fitted picture's shape (any size); for another shape, the largest rectangle inside it
/// that keeps the frame's proportions as the fitted picture's were kept (the same stretch of
/// "/a" or "/size"), centred, in whole screen 12 groups unless the movie is for screen 8.
CanvasRect frameRectangle(const ConversionSettings& settings, int frame_width, int frame_height);
