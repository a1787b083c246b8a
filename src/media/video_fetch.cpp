#include "media/video_fetch.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_handles.h"
#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

constexpr AVPixelFormat kCanvasPixelFormat = AV_PIX_FMT_RGB24;
/// The destination picture is packed without padding, so its line size is 3 x width.
constexpr int kPackedAlignment = 1;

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

/// Receives the next frame in decoder output order into source.frame, feeding the decoder
/// only when it asks for input, and after the end of the input until it has given all it
/// holds back for reordering. Returns 0, or -1 when no frame is left.
int receiveNextFrame(MediaSource& source) {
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

/// Scales the decoded frame to w x h RGB into a picture of its own and copies that into the
/// output rectangle of the canvas. Scaler and picture are made anew for every frame, so a
/// change of size or pixel format in mid-stream needs nothing special.
int placeFrameOnCanvas(const AVFrame* frame, const ConversionSettings& settings, Canvas& canvas) {
  const int w = settings.output_width;
  const int h = settings.output_height;
  const int buffer_size = av_image_get_buffer_size(kCanvasPixelFormat, w, h, kPackedAlignment);
  FramePtr picture(av_frame_alloc());
  AvMemoryPtr buffer(buffer_size > 0 ? static_cast<uint8_t*>(av_malloc(buffer_size)) : nullptr);
  if (!picture || !buffer ||
      av_image_fill_arrays(picture->data, picture->linesize, buffer.get(), kCanvasPixelFormat, w,
                           h, kPackedAlignment) < 0) {
    consolePrint(L"ビデオフレームの変換先を確保できませんでした(%dx%d)\n", w, h);
    return -1;
  }

  // The frame's own format, not the decoder's: they can differ, and the planes are the frame's.
  const AVPixelFormat source_format = static_cast<AVPixelFormat>(frame->format);
  ScalerPtr scaler(sws_getContext(frame->width, frame->height, source_format, w, h,
                                  kCanvasPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler || sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height,
                           picture->data, picture->linesize) < 0) {
    const char* format_name = av_get_pix_fmt_name(source_format);
    consolePrint(L"ビデオフレームを変換できませんでした(%ls %dx%d)\n",
                 utf8ToWide(format_name != nullptr ? format_name : "?").c_str(), frame->width,
                 frame->height);
    return -1;
  }

  const size_t row_bytes = static_cast<size_t>(w) * kCanvasPixelBytes;
  for (int i = 0; i < h; ++i) {
    uint8_t* row = canvas.bytes.data() + kCanvasRowBytes * (settings.position_y + i) +
                   kCanvasPixelBytes * settings.position_x;
    std::memcpy(row, picture->data[0] + static_cast<ptrdiff_t>(i) * picture->linesize[0],
                row_bytes);
  }
  return 0;
}

}  // namespace

int fetchVideoFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas) {
  // After a frame that could not be placed the video has ended: the run skips frames without
  // looking at the result, and one message is enough.
  if (source.picture_failed || receiveNextFrame(source) < 0) return -1;
  source.picture_failed = placeFrameOnCanvas(source.frame, settings, canvas) < 0;
  return source.picture_failed ? -1 : 0;
}
