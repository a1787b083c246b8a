// A still picture of one frame that the screen showed, as a PNG file.
#pragma once

#include <cstdint>
#include <string>

/// Writes the RGB picture (3 bytes a pixel, rows in order) as a PNG file at path. Returns
/// false with a message in error when it cannot be encoded or written.
bool writePngStill(const std::string& path, const uint8_t* rgb, int width, int height,
                   std::string& error);
