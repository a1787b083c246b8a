#include "picture/hq_picture.h"

#include <cmath>

#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"

// Camera grain and compression noise change every pixel a little in every frame. The screen
// cannot follow all of it in time, and a page that shows a still picture without the grain
// is closer to every frame than one that shows the grain of one frame. Motion moves a
// component farther than grain does, and then the average gives way at once.

namespace {

/// Largest step of a component (8-bit) that counts as grain.
constexpr float kGrainStep = 24.0f;
/// Share of the new value that the average takes in.
constexpr float kAverageWeight = 0.5f;

}  // namespace

void convertHqPicture(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out) {
  if (filter.average.empty()) {
    filter.average.assign(canvas.bytes.begin(), canvas.bytes.end());
    filter.smoothed = std::make_unique<Canvas>();
  }
  Canvas* smoothed = filter.smoothed.get();
  float* average = filter.average.data();
  for (int i = 0; i < kCanvasBytes; ++i) {
    const float value = canvas.bytes[i];
    const float step = value - average[i];
    average[i] = std::fabs(step) < kGrainStep ? average[i] + kAverageWeight * step : value;
    smoothed->bytes[i] = static_cast<uint8_t>(average[i] + 0.5f);
  }
  if (screen8) {
    convertHqScreen8(*smoothed, out);
  } else {
    convertHqScreen12(*smoothed, out);
  }
}
