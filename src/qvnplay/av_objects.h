// Owners for the FFmpeg objects through which the player writes pictures and sound.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_handles.h"

// FramePtr, PacketPtr, ScalerPtr and avErrorText are the media input's own.
struct CodecContextFree {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
