#include "picture/hq_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "picture/colour_error.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/yjk_table.h"

// Camera grain and compression noise change every pixel a little in every frame. The screen
// cannot follow all of it in time, and a page that shows a still picture without the grain
// is closer to every frame than one that shows the grain of one frame. Motion moves a
// component farther than grain does, and then the average gives way at once.
//
// Still parts of a picture come out of the averages the same from frame to frame; their
// groups keep the bytes they were given the frame before instead of being converted again.

namespace {

/// Largest step of a component (8-bit) that counts as grain.
constexpr float kGrainStep = 24.0f;
/// A group of four pixels whose components all step the same way by this much on average
/// (a fade, a change of light) moves: its average gives way at once, though every step is
/// less than grain.
constexpr float kCoherentStep = 8.0f;
/// Share of the new value that the average takes in.
constexpr float kAverageWeight = 0.5f;
constexpr int kGroupPixels = 4;
constexpr int kGroupCanvasBytes = kGroupPixels * kCanvasPixelBytes;
constexpr int kGroupsPerRow = kScreenWidth / kGroupPixels;

void smoothRows(HqPictureFilter& filter, const Canvas& canvas, int first_row, int end_row) {
  float* average = filter.average.data();
  // A row's first frame is its own average.
  for (int row = first_row; row < end_row; ++row) {
    if (filter.primed_rows[row]) continue;
    const int at = row * kCanvasRowBytes;
    std::copy(canvas.bytes.begin() + at, canvas.bytes.begin() + at + kCanvasRowBytes,
              average + at);
  }
  uint8_t* smoothed = filter.smoothed->bytes.data();
  for (int at = first_row * kCanvasRowBytes; at < end_row * kCanvasRowBytes;
       at += kGroupCanvasBytes) {
    float steps = 0.0f;
    for (int i = at; i < at + kGroupCanvasBytes; ++i) steps += canvas.bytes[i] - average[i];
    const bool moves = std::fabs(steps) > kCoherentStep * kGroupCanvasBytes;
    for (int i = at; i < at + kGroupCanvasBytes; ++i) {
      const float value = canvas.bytes[i];
      const float step = value - average[i];
      average[i] = !moves && std::fabs(step) < kGrainStep ? average[i] + kAverageWeight * step
                                                          : value;
      smoothed[i] = static_cast<uint8_t>(average[i] + 0.5f);
    }
  }
}

}  // namespace

void convertHqRows(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out,
                   int first_row, int end_row) {
  smoothRows(filter, canvas, first_row, end_row);
  const uint8_t* table = yjkTableByChroma();
  const uint8_t* smoothed = filter.smoothed->bytes.data();
  uint8_t* before = filter.previous->bytes.data();
  uint8_t* picture = filter.previous_picture.data();
  const int first = first_row * kScreenWidth / kGroupPixels;
  const int end = end_row * kScreenWidth / kGroupPixels;
  for (int g = first; g < end; ++g) {
    const int at = g * kGroupCanvasBytes;
    if (!filter.primed_rows[g / kGroupsPerRow] ||
        std::memcmp(smoothed + at, before + at, kGroupCanvasBytes) != 0) {
      if (screen8) {
        convertHqScreen8Pixels(smoothed + at, kGroupPixels, picture + g * kGroupPixels);
      } else {
        convertHqScreen12Group(smoothed + at, table, picture + g * kGroupPixels);
      }
      std::memcpy(before + at, smoothed + at, kGroupCanvasBytes);
    }
  }
  std::memcpy(out.data() + first * kGroupPixels, picture + first * kGroupPixels,
              static_cast<size_t>((end - first) * kGroupPixels));
  std::fill(filter.primed_rows.begin() + first_row, filter.primed_rows.begin() + end_row, 1);
}

void measureHqRows(const Canvas& canvas, bool screen8, ConstVramImage picture, int first_row,
                   int end_row, uint32_t* errors) {
  for (int g = first_row * kGroupsPerRow; g < end_row * kGroupsPerRow; ++g) {
    const uint8_t* bytes = picture.data() + g * kGroupPixels;
    const uint8_t* rgb = canvas.bytes.data() + g * kGroupCanvasBytes;
    errors[g] = screen8 ? groupErrorScreen8(bytes, rgb) : groupErrorScreen12(bytes, rgb);
  }
}

void startHqPictureFilter(HqPictureFilter& filter) {
  filter.average.assign(kCanvasBytes, 0.0f);
  filter.smoothed = std::make_unique<Canvas>();
  filter.previous = std::make_unique<Canvas>();
  filter.previous_picture.assign(kVramImageBytes, 0);
  filter.primed_rows.assign(kScreenHeight, 0);
}

void convertHqPicture(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out) {
  if (filter.average.empty()) startHqPictureFilter(filter);
  // The whole picture on this thread: the frame pipeline splits the rows over band threads of
  // its own (convertHqRows), and this is the way that needs no thread at all, also when the
  // pipeline could not have its threads.
  convertHqRows(filter, canvas, screen8, out, 0, kScreenHeight);
}
