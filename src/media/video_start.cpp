/*
 * Decodes only as much of the first video stream as it takes to learn the first frame's timestamp.
 * Starting comes first, then the packets, then finishing, which drains the decoder if no frame has
 * come yet. Once done is set, the decoder is not used again.
 */
#include "media/video_start.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/media_source.h"

namespace {

/// Takes the decoder's first frame, if it has one ready; then the probe is done.
void takeFirstFrame(VideoStartProbe& probe) {
  if (avcodec_receive_frame(probe.decoder, probe.frame) != 0) return;
  // A first frame without a timestamp also ends the search, leaving the start unknown. The
  // timestamp is read before the unref below, which resets the frame's fields.
  probe.start.known = probe.frame->best_effort_timestamp != AV_NOPTS_VALUE;
  probe.start.timestamp = probe.frame->best_effort_timestamp;
  probe.done = true;
  av_frame_unref(probe.frame);
  avcodec_free_context(&probe.decoder);
}

}  // namespace

VideoStartProbe::~VideoStartProbe() {
  avcodec_free_context(&decoder);
  av_frame_free(&frame);
}

void startVideoStartProbe(VideoStartProbe& probe, const AVFormatContext& format_context) {
  probe.stream_index = firstStreamOfKind(format_context, MediaKind::Video);
  // A fresh probe has done set, so the later calls then do nothing.
  if (probe.stream_index < 0) return;
  const AVStream& stream = *format_context.streams[probe.stream_index];
  probe.start.time_base = stream.time_base;
  probe.decoder = openStreamDecoder(*stream.codecpar, kSingleDecoderThread);
  probe.frame = av_frame_alloc();
  probe.done = probe.decoder == nullptr || probe.frame == nullptr;
}

void probeVideoPacket(VideoStartProbe& probe, const AVPacket& packet) {
  if (probe.done || packet.stream_index != probe.stream_index) return;
  // A packet that the decoder refuses is passed over, as the video fetch passes it over.
  if (avcodec_send_packet(probe.decoder, &packet) == AVERROR(EAGAIN)) {
    // The decoder takes no input until its output is read, so the same packet is sent again
    // afterwards.
    takeFirstFrame(probe);
    if (probe.done) return;
    avcodec_send_packet(probe.decoder, &packet);
  }
  takeFirstFrame(probe);
}

VideoStart finishVideoStartProbe(VideoStartProbe& probe) {
  // A null packet starts the draining.
  if (!probe.done && avcodec_send_packet(probe.decoder, nullptr) == 0) takeFirstFrame(probe);
  return probe.start;
}
