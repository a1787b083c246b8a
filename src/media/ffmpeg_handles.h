// Owning handles for the FFmpeg objects that the programs make, so that every early return
// releases them (their free functions accept null), and the text of FFmpeg's error codes.
// Both programs take their owners from here: the converter's input and filters, the
// player's preview and stills.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct ScalerFree {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

/// A format context made for writing a file: closes the file that it opened (unless the
/// container writes none), then frees the context.
struct OutputFormatFree {
  void operator()(AVFormatContext* format) const;
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;

struct FilterGraphFree {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;

/// The open ends of a filter graph being parsed.
struct FilterInOutFree {
  void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutFree>;

struct ResamplerFree {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

struct BufferPoolFree {
  void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
/// The pool goes when the last buffer taken from it comes back.
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;

/// Memory from av_malloc.
struct AvMemoryFree {
  void operator()(uint8_t* memory) const { av_freep(&memory); }
};
using AvMemoryPtr = std::unique_ptr<uint8_t, AvMemoryFree>;

/// The text of an FFmpeg error code.
std::string avErrorText(int code);
