/*
 * Converts times to frame numbers and checks the resulting range; applyFrameTimes has to run
 * before frameRangeIsValid, which looks at frames only.
 */
#include "setup/frame_range.h"

#include <cmath>

int32_t frameAtTime(double frame_rate, double seconds) {
  const double frame = std::trunc(frame_rate * seconds);
  if (std::isnan(frame)) return 0;
  if (frame >= 2147483647.0) return INT32_MAX;
  if (frame <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(frame);
}

void applyFrameTimes(ConversionSettings& settings) {
  if (settings.start_time != kTimeNotGiven) {
    settings.start_frame = frameAtTime(settings.frame_rate, settings.start_time);
  }
  if (settings.end_time != kTimeNotGiven) {
    settings.end_frame = frameAtTime(settings.frame_rate, settings.end_time);
  }
}

bool frameRangeIsValid(const ConversionSettings& settings) {
  // Added in 64 bits because start_frame can be INT32_MAX. From frame 0, an end of 3 passes and 2
  // does not.
  return settings.start_frame >= 0 &&
         static_cast<int64_t>(settings.start_frame) + kMinimumFrameSpan < settings.end_frame;
}
