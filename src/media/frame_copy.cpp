/*
 * Deep-copies a decoded picture into a reference-counted buffer from a pool kept between calls;
 * the pool is rebuilt when the byte size changes.
 */
#include "media/frame_copy.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

/// Rows start on 64-byte bounds, as the decoders' own do, for the scaler's vector loads.
constexpr int kRowAlignment = 64;

bool preparePool(FrameCopies& copies, int buffer_bytes) {
  if (copies.pool && copies.buffer_bytes == buffer_bytes) return true;
  // Buffers still held by earlier copies outlive this reset; the old pool is freed when the last
  // one returns.
  copies.pool.reset(av_buffer_pool_init(static_cast<size_t>(buffer_bytes), nullptr));
  copies.buffer_bytes = copies.pool ? buffer_bytes : 0;
  return static_cast<bool>(copies.pool);
}

}  // namespace

bool copyDecodedPicture(FrameCopies& copies, const AVFrame& frame, AVFrame& copy) {
  // The previous buffer goes back first, so the pool can hand it out again for this picture.
  av_frame_unref(&copy);
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  const int buffer_bytes =
      av_image_get_buffer_size(format, frame.width, frame.height, kRowAlignment);
  if (buffer_bytes <= 0 || !preparePool(copies, buffer_bytes)) return false;
  copy.buf[0] = av_buffer_pool_get(copies.pool.get());
  if (copy.buf[0] == nullptr) return false;
  if (av_image_fill_arrays(copy.data, copy.linesize, copy.buf[0]->data, format, frame.width,
                           frame.height, kRowAlignment) < 0) {
    av_frame_unref(&copy);
    return false;
  }
  copy.width = frame.width;
  copy.height = frame.height;
  copy.format = frame.format;
  // Copies pixels only: timestamps and side data are not carried over.
  av_image_copy(copy.data, copy.linesize, const_cast<const uint8_t**>(frame.data), frame.linesize,
                format, frame.width, frame.height);
  return true;
}
