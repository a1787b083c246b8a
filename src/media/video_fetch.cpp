#include "media/video_fetch.h"

int fetchVideoFrame(MediaSource&, const ConversionSettings&, Canvas&) { return -1; }
