#include "setup/output_geometry.h"

#include <cmath>
#include <cstdint>

#include "setup/console.h"

namespace {

constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 212;
constexpr double kScreenRatio = 256.0 / 212.0;
// Screen 12 shares its colour between groups of 4 pixels: a group must start on a column
// that is a multiple of 4, and the computed width covers whole groups.
constexpr int kGroupWidthMask = 0x1FC;
constexpr int kGroupPositionMask = 0xFC;
// The MSX's pixels are taller than wide: 7 source lines are shown as 8.
constexpr int kAspectLinesIn = 7;
constexpr int kAspectLinesOut = 8;

struct Size {
  int width;
  int height;
};

// Truncates toward zero; a value that no int can hold (or no number at all) gives 0,
// which the size check refuses.
int truncateSide(double value) {
  if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return 0;
  return static_cast<int>(value);
}

Size fitSourceToScreen(const ConversionSettings& settings, int source_width, int source_height) {
  if (source_width <= 0 || source_height <= 0 || settings.scale < 0.0) return {0, 0};
  // 8/7 of the tallest height that a decoder can report does not fit into an int.
  const int64_t effective_height =
      settings.aspect_correction ? int64_t{source_height} / kAspectLinesIn * kAspectLinesOut
                                 : source_height;
  if (effective_height <= 0) return {0, 0};

  const double side_factor = std::sqrt(settings.scale);  // "/scale" is a share of the area
  int width;
  if (static_cast<double>(source_width) / static_cast<double>(effective_height) < kScreenRatio) {
    width = truncateSide((212.0 / static_cast<double>(effective_height)) * source_width *
                             side_factor + 0.5);
  } else {
    width = truncateSide(side_factor * 256.0 + 0.5);
  }
  if (!settings.screen8) width &= kGroupWidthMask;
  const int height =
      truncateSide(static_cast<double>(width) / source_width * static_cast<double>(effective_height) + 0.5);
  return {width, height};
}

}  // namespace

int computeOutputGeometry(ConversionSettings& settings, int source_width, int source_height) {
  Size size{settings.output_width, settings.output_height};
  if (size.width == kNotGiven || size.height == kNotGiven) {
    size = fitSourceToScreen(settings, source_width, source_height);
  }
  if (size.width < 1 || size.width > kScreenWidth || size.height < 1 ||
      size.height > kScreenHeight) {
    consolePrint(tr(L"無効なサイズ指定です(%d,%d)\n"), size.width, size.height);
    return -1;
  }
  settings.output_width = size.width;
  settings.output_height = size.height;
  settings.position_x = (kScreenWidth - size.width) / 2;
  settings.position_y = (kScreenHeight - size.height) / 2;
  if (!settings.screen8) settings.position_x &= kGroupPositionMask;
  consolePrint(L"output size:%dx%d\n", settings.output_width, settings.output_height);
  consolePrint(L"output position:%dx%d\n", settings.position_x, settings.position_y);
  return 0;
}
