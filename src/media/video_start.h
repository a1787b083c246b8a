// The time of the video's first frame, found while the sound is read: the movie's sample 0 is
// due with it. A decoder of its own, on one thread as the plain video fetch decodes, takes the
// video packets of the same pass over the file until it gives its first frame.
#pragma once

#include <cstdint>

#include "media/sound_placement.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

struct VideoStartProbe {
  AVCodecContext* decoder = nullptr;
  int32_t stream_index = -1;
  AVFrame* frame = nullptr;
  VideoStart start;
  /// The first frame has come, or the decoder cannot give one.
  bool done = true;

  ~VideoStartProbe();
};

/// Starts looking for the first frame of the container's first video stream; with none (or no
/// decoder for it) the start stays unknown.
void startVideoStartProbe(VideoStartProbe& probe, const AVFormatContext& format_context);

/// Gives the probe a packet of the pass; it takes those of its stream until it is done.
void probeVideoPacket(VideoStartProbe& probe, const AVPacket& packet);

/// After the last packet: the decoder gives what it holds back. The video's start, as found.
VideoStart finishVideoStartProbe(VideoStartProbe& probe);
