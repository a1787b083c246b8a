// The job's clock for video frames: the stream's frame rate.
#pragma once

#include <cstdint>

#include "media/media_source.h"

/// Frame rate of the video stream: its average rate, or its base rate when the container
/// gives no average. 0 when neither is a usable rate.
double videoFrameRate(const MediaSource& source);
