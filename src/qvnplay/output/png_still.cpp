/*
 * Encodes one RGB picture as PNG in memory through FFmpeg, then writes the packet to disk. The
 * file is opened only after the encoding has succeeded, so a failed encoding leaves an existing
 * file at that path as it was.
 */
#include "qvnplay/output/png_still.h"

#include <cstdio>
#include <cstring>

#include "media/ffmpeg_handles.h"
#include "platform/open_file.h"

namespace {

bool encodePng(const uint8_t* rgb, int width, int height, AVPacket* packet, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) {
    error = "no PNG encoder in the FFmpeg libraries";
    return false;
  }
  CodecContextPtr context(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  if (!context || !frame) {
    error = "out of memory for the PNG encoder";
    return false;
  }
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_RGB24;
  context->time_base = AVRational{1, 1};
  // From here code carries the first failure down: each later step runs only while it is not
  // negative, and one message covers them all.
  int code = avcodec_open2(context.get(), codec, nullptr);
  if (code >= 0) {
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    code = av_frame_get_buffer(frame.get(), 0);
  }
  if (code >= 0) {
    // Copied row by row because FFmpeg may pad its rows: 85 pixels are 255 bytes, while linesize
    // may be 256 or more.
    for (int y = 0; y < height; ++y)
      std::memcpy(frame->data[0] + y * frame->linesize[0], rgb + y * width * 3,
                  static_cast<size_t>(width) * 3);
    code = avcodec_send_frame(context.get(), frame.get());
  }
  if (code >= 0) code = avcodec_receive_packet(context.get(), packet);
  if (code < 0) {
    error = "cannot encode the PNG picture: " + avErrorText(code);
    return false;
  }
  return true;
}

}  // namespace

bool writePngStill(const std::string& path, const uint8_t* rgb, int width, int height,
                   std::string& error) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) {
    error = "out of memory for the PNG picture";
    return false;
  }
  if (!encodePng(rgb, width, height, packet.get(), error)) return false;
  FILE* file = openFile(path, "wb");
  if (file == nullptr) {
    error = "cannot create the PNG file " + path;
    return false;
  }
  const auto size = static_cast<size_t>(packet->size);
  bool ok = std::fwrite(packet->data, 1, size, file) == size;
  // fclose writes out what is still buffered and can fail too. It stands before "&& ok" so that it
  // also runs after a short write.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) error = "cannot write the PNG file " + path;
  return ok;
}
