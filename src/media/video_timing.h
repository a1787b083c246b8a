// The job's clock for video frames: the stream's frame rate.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/media_source.h"

/// Frame rate of the video stream: its average rate, or its base rate when the container
/// gives no average. 0 when neither is a usable rate.
double videoFrameRate(const MediaSource& source);

/// The same rate as a fraction with a positive denominator; 0/1 when it is no usable rate.
AVRational videoFrameRateRational(const MediaSource& source);

/// Marks a length that the input does not tell.
constexpr double kDurationUnknown = -1.0;

/// Seconds that the video stream lasts, as the container tells it: the stream's own
/// duration, else the whole file's; kDurationUnknown when neither is given.
double videoDurationSeconds(const MediaSource& source);
