#include "media/video_fetch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/frame_scaler.h"

namespace {

/// Gives the decoder more input: the packet it refused earlier, else the next packet of the
/// video stream, else (at the end of the file or on a read error) the end-of-stream mark.
/// A packet that the decoder rejects as broken is dropped without a word.
void feedDecoder(MediaSource& source) {
  if (!source.packet_pending) {
    for (;;) {
      if (av_read_frame(source.format_context, source.packet) < 0) {
        // Refused only while output is pending; the end of the file then comes again.
        source.input_ended = avcodec_send_packet(source.decoder_context, nullptr) != AVERROR(EAGAIN);
        return;
      }
      if (source.packet->stream_index == source.stream_index) break;
      av_packet_unref(source.packet);
    }
  }
  const int sent = avcodec_send_packet(source.decoder_context, source.packet);
  source.packet_pending = sent == AVERROR(EAGAIN);
  if (!source.packet_pending) av_packet_unref(source.packet);
}

}  // namespace

int receiveVideoFrame(MediaSource& source) {
  for (;;) {
    const int received = avcodec_receive_frame(source.decoder_context, source.frame);
    if (received == 0) return 0;
    if (received == AVERROR_EOF) return -1;
    if (received == AVERROR(EAGAIN)) {
      if (source.input_ended) return -1;
      feedDecoder(source);
    }
    // Any other result is an error in one frame's data: go on with what follows it.
  }
}

int fetchVideoFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas) {
  // After a frame that could not be placed the video has ended: the run skips frames without
  // looking at the result, and one message is enough.
  if (source.picture_failed || receiveVideoFrame(source) < 0) return -1;
  const FramePlacement placement = placeFrameOnCanvas(source.scaler, *source.frame, settings, canvas);
  printPlacementFailure(placement);
  source.picture_failed = placement.failure != PlacementFailure::None;
  return source.picture_failed ? -1 : 0;
}
