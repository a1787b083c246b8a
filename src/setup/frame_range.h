// The frames of the input that the movie covers, from "/start", "/end", "/ss" and "/to".
#pragma once

#include <cstdint>

#include "setup/settings.h"

/// A movie needs its first picture and at least two frames after it.
constexpr int kMinimumFrameSpan = 2;

/// The frame number of a time at frame_rate: truncated toward zero and held within the
/// int32 range (a time that is no number gives frame 0).
int32_t frameAtTime(double frame_rate, double seconds);

/// Replaces start_frame and end_frame by the frames of start_time and end_time where those
/// were given; frame_rate must be set.
void applyFrameTimes(ConversionSettings& settings);

/// True when the range starts at a frame that exists and holds more than kMinimumFrameSpan
/// frames.
bool frameRangeIsValid(const ConversionSettings& settings);
