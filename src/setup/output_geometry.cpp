#include "setup/output_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "setup/console.h"

namespace {

constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 212;
constexpr double kScreenRatio = 256.0 / 212.0;
// Screen 12 shares its colour between groups of 4 pixels: a group must start on a column
// that is a multiple of 4, and the computed width covers whole groups.
constexpr int kGroupWidth = 4;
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
    printFailure(tr(L"無効なサイズ指定です(%d,%d)\n"), size.width, size.height);
    return -1;
  }
  settings.output_width = size.width;
  settings.output_height = size.height;
  settings.picture_width = source_width;
  settings.picture_height = source_height;
  settings.position_x = (kScreenWidth - size.width) / 2;
  settings.position_y = (kScreenHeight - size.height) / 2;
  if (!settings.screen8) settings.position_x &= kGroupPositionMask;
  consolePrint(L"output size:%dx%d\n", settings.output_width, settings.output_height);
  consolePrint(L"output position:%dx%d\n", settings.position_x, settings.position_y);
  return 0;
}

CanvasRect frameRectangle(const ConversionSettings& settings, int frame_width, int frame_height) {
  const CanvasRect whole{settings.position_x, settings.position_y, settings.output_width,
                         settings.output_height};
  if (settings.picture_width <= 0 || settings.picture_height <= 0 || frame_width <= 0 ||
      frame_height <= 0)
    return whole;
  // The frame's width to height against the fitted picture's, as cross products so that a
  // frame of the same shape is told exactly: it fills the rectangle.
  const int64_t frame_side = int64_t{frame_width} * settings.picture_height;
  const int64_t picture_side = int64_t{frame_height} * settings.picture_width;
  if (frame_side == picture_side) return whole;
  CanvasRect inner = whole;
  if (frame_side > picture_side) {
    // Wider than the fitted picture: the full width, bars above and below.
    inner.height = static_cast<int>((int64_t{whole.height} * picture_side + frame_side / 2) /
                                    frame_side);
    inner.height = std::max(inner.height, 1);
    inner.y += (whole.height - inner.height) / 2;
    return inner;
  }
  // Narrower: the full height, bars left and right.
  inner.width = static_cast<int>((int64_t{whole.width} * frame_side + picture_side / 2) /
                                 picture_side);
  if (!settings.screen8) inner.width = std::max(inner.width & kGroupWidthMask, kGroupWidth);
  inner.width = std::clamp(inner.width, 1, whole.width);
  int offset = (whole.width - inner.width) / 2;
  if (!settings.screen8) offset &= kGroupPositionMask;
  inner.x += offset;
  return inner;
}
