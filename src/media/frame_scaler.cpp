/*
 * Fits a decoded frame into its rectangle of the canvas by way of an intermediate RGB24 picture.
 * The destination picture is prepared first, then the swscale context, which takes its output size
 * from that picture's. Both stay in the caller's FrameScaler, so a run of like frames pays for
 * setup once. The canvas is written only after scaling has succeeded; a failure comes back as data
 * and is worded separately by the print function.
 */
#include "media/frame_scaler.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/wide_text.h"
#include "setup/console.h"
#include "setup/output_geometry.h"

namespace {

// The row copies take kCanvasPixelBytes per pixel out of a picture in this format, so the two have
// to agree.
constexpr AVPixelFormat kCanvasPixelFormat = AV_PIX_FMT_RGB24;
/// The destination picture is packed without padding, so its line size is 3 x width.
constexpr int kPackedAlignment = 1;

/// The destination picture for w x h; kept while the output size stays.
bool prepareDestination(FrameScaler& scaler, int w, int h) {
  if (scaler.picture && scaler.output_width == w && scaler.output_height == h) return true;
  scaler.picture.reset();
  // The context scales to the old output size, and prepareContext compares only the source side.
  // Dropping it here is what forces a rebuild for the new size.
  scaler.context.reset();
  // The sizes stay 0 until everything below has succeeded, so a failed attempt is never taken for
  // a usable picture and the next frame tries again.
  scaler.output_width = 0;
  scaler.output_height = 0;
  const int buffer_size = av_image_get_buffer_size(kCanvasPixelFormat, w, h, kPackedAlignment);
  if (buffer_size <= 0) return false;
  scaler.picture.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(buffer_size))));
  if (!scaler.picture) return false;
  uint8_t* planes[4];
  int strides[4];
  if (av_image_fill_arrays(planes, strides, scaler.picture.get(), kCanvasPixelFormat, w, h,
                           kPackedAlignment) < 0) {
    scaler.picture.reset();
    return false;
  }
  scaler.picture_stride = strides[0];
  scaler.output_width = w;
  scaler.output_height = h;
  return true;
}

/// The scaler from the frame's size and pixel format to the destination picture. The frame's
/// own format, not the decoder's: they can differ, and the planes are the frame's.
bool prepareContext(FrameScaler& scaler, const AVFrame& frame) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
  // The output size needs no test here, because prepareDestination has already dropped the context
  // if that changed.
  if (scaler.context && scaler.source_width == frame.width &&
      scaler.source_height == frame.height && scaler.source_format == format)
    return true;
  scaler.context.reset(sws_getContext(frame.width, frame.height, format, scaler.output_width,
                                      scaler.output_height, kCanvasPixelFormat, SWS_BICUBIC,
                                      nullptr, nullptr, nullptr));
  // Recorded even when no context was made; the null context alone makes the next call try again.
  scaler.source_width = frame.width;
  scaler.source_height = frame.height;
  scaler.source_format = format;
  return static_cast<bool>(scaler.context);
}

/// Clears the output rectangle, where a frame of another shape leaves bars.
void clearOutputRectangle(const ConversionSettings& settings, Canvas& canvas) {
  const size_t row_bytes = static_cast<size_t>(settings.output_width) * kCanvasPixelBytes;
  for (int i = 0; i < settings.output_height; ++i)
    std::memset(canvas.bytes.data() + kCanvasRowBytes * (settings.position_y + i) +
                    kCanvasPixelBytes * settings.position_x,
                0, row_bytes);
}

}  // namespace

FramePlacement placeFrameOnCanvas(FrameScaler& scaler, const AVFrame& frame,
                                  const ConversionSettings& settings, Canvas& canvas) {
  const CanvasRect place = frameRectangle(settings, frame.width, frame.height);
  const int w = place.width;
  const int h = place.height;
  FramePlacement placement;
  // Must come before prepareContext, which reads the output size set here.
  if (!prepareDestination(scaler, w, h)) {
    placement.failure = PlacementFailure::NoDestination;
    placement.width = w;
    placement.height = h;
    return placement;
  }
  // swscale takes arrays of planes; packed RGB24 fills only the first.
  uint8_t* const destination[4] = {scaler.picture.get(), nullptr, nullptr, nullptr};
  const int destination_strides[4] = {scaler.picture_stride, 0, 0, 0};
  if (!prepareContext(scaler, frame) ||
      sws_scale(scaler.context.get(), frame.data, frame.linesize, 0, frame.height, destination,
                destination_strides) < 0) {
    placement.failure = PlacementFailure::NotScalable;
    placement.width = frame.width;
    placement.height = frame.height;
    placement.format = static_cast<AVPixelFormat>(frame.format);
    return placement;
  }

  // A 320x180 place in a 320x200 output leaves 20 rows uncovered, which would otherwise keep the
  // previous frame's pixels. A place of the full size overwrites everything, so clearing is
  // skipped.
  if (w != settings.output_width || h != settings.output_height)
    clearOutputRectangle(settings, canvas);
  const size_t row_bytes = static_cast<size_t>(w) * kCanvasPixelBytes;
  for (int i = 0; i < h; ++i) {
    // place is in canvas coordinates: the output position is not added again.
    uint8_t* row = canvas.bytes.data() + kCanvasRowBytes * (place.y + i) +
                   kCanvasPixelBytes * place.x;
    std::memcpy(row, scaler.picture.get() + static_cast<ptrdiff_t>(i) * scaler.picture_stride,
                row_bytes);
  }
  return placement;
}

void printPlacementFailure(const FramePlacement& placement) {
  switch (placement.failure) {
    case PlacementFailure::None:
      return;
    case PlacementFailure::NoDestination:
      printFailure(tr(L"ビデオフレームの変換先を確保できませんでした(%dx%d)\n"), placement.width,
                   placement.height);
      return;
    case PlacementFailure::NotScalable: {
      // Null for a format the library does not know, hence the question mark.
      const char* format_name = av_get_pix_fmt_name(placement.format);
      printFailure(tr(L"ビデオフレームを変換できませんでした(%ls %dx%d)\n"),
                   utf8ToWide(format_name != nullptr ? format_name : "?").c_str(),
                   placement.width, placement.height);
      return;
    }
  }
}

// Assigning an empty scaler frees what the old one owned and zeroes the remembered sizes, so the
// scaler can be used again afterwards.
void releaseFrameScaler(FrameScaler& scaler) { scaler = FrameScaler{}; }
