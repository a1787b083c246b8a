#include "media/video_fetch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/frame_scaler.h"

namespace {

/// What the decoder's input gave: nothing to note, or a sign that the data is damaged.
enum class Feed : int { Fed = 0, Damaged };

/// Gives the decoder more input: the packet it refused earlier, else the next packet of the
/// video stream, else (at the end of the file or on a read error) the end-of-stream mark.
/// A packet that the decoder rejects as broken is dropped without a word. A source that
/// watches for damage stops before a packet that the demuxer marked corrupt, and after one
/// that the decoder rejected.
Feed feedDecoder(MediaSource& source) {
  if (!source.packet_pending) {
    for (;;) {
      if (av_read_frame(source.format_context, source.packet) < 0) {
        // Refused only while output is pending; the end of the file then comes again.
        const int sent = avcodec_send_packet(source.decoder_context, nullptr);
        source.input_ended = sent != AVERROR(EAGAIN);
        return source.watch_damage && sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF
                   ? Feed::Damaged
                   : Feed::Fed;
      }
      if (source.packet->stream_index == source.stream_index) break;
      av_packet_unref(source.packet);
    }
    if (source.watch_damage && (source.packet->flags & AV_PKT_FLAG_CORRUPT) != 0) return Feed::Damaged;
  }
  const int sent = avcodec_send_packet(source.decoder_context, source.packet);
  source.packet_pending = sent == AVERROR(EAGAIN);
  if (!source.packet_pending) av_packet_unref(source.packet);
  return source.watch_damage && sent < 0 && !source.packet_pending ? Feed::Damaged : Feed::Fed;
}

/// The next frame of the decoder, as receiveVideoFrame gives it; a source that watches for
/// damage returns 1 at the first sign of it, before any frame that might have been made from
/// the damaged data.
int receiveDecodedFrame(MediaSource& source) {
  for (;;) {
    const int received = avcodec_receive_frame(source.decoder_context, source.frame);
    if (received == 0) {
      if (!source.watch_damage || source.frame->decode_error_flags == 0) return 0;
      av_frame_unref(source.frame);
      return 1;
    }
    if (received == AVERROR_EOF) return -1;
    if (received == AVERROR(EAGAIN)) {
      if (source.input_ended) return -1;
      if (feedDecoder(source) == Feed::Damaged) return 1;
      continue;
    }
    // Any other result is an error in one frame's data: go on with what follows it.
    if (source.watch_damage) return 1;
  }
}

/// The threaded decoder has met damaged data. Until then it gave exactly the frames that one
/// thread gives; from there on it may not: a frame thread conceals a lost picture from the
/// state its reference pictures happen to be in, and the pictures that refer to it inherit
/// that. Errors come out of a threaded decoder in the packets' order, before any frame
/// decoded after the broken packet. So the input is opened again with one thread, the frames
/// already given are decoded again and thrown away without being scaled, and the video goes
/// on from the next one as the one-thread decoder makes it. Returns -1 when the input cannot
/// be opened again or ends sooner; the video then ends there.
int goOnWithOneThread(MediaSource& source) {
  const int64_t given = source.frames_received;
  if (reopenVideoWithOneThread(source) != 0) return -1;
  for (int64_t i = 0; i < given; ++i) {
    if (receiveDecodedFrame(source) != 0) return -1;
    av_frame_unref(source.frame);
  }
  source.frames_received = given;
  return 0;
}

}  // namespace

int receiveVideoFrame(MediaSource& source) {
  // A source whose reopen failed has no decoder any more: its video has ended.
  if (source.decoder_context == nullptr) return -1;
  int received = receiveDecodedFrame(source);
  if (received == 1) received = goOnWithOneThread(source) == 0 ? receiveDecodedFrame(source) : -1;
  if (received != 0) return -1;
  ++source.frames_received;
  return 0;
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
