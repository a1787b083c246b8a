// The job's clock for video frames: the stream's frame rate, and the frame of a time.
#pragma once

#include <cstdint>

#include "media/media_source.h"

/// Frame rate of the video stream: its average rate, or its base rate when the container
/// gives no average. 0 when neither is a usable rate.
double videoFrameRate(const MediaSource& source);

/// The frame number of a time in seconds: truncated toward zero and held within the int32
/// range (a time that is no number gives frame 0).
int32_t frameAtTime(double frame_rate, double seconds);
