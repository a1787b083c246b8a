/*
 * Copies each arriving frame into two rings, whole in one and shrunk to block sums in the other,
 * and answers how far apart two held frames are. startFrameWindow must succeed before the first
 * keepWindowFrame, which numbers the frames itself through window.end. Lookups go straight to slot
 * index % size and trust it only if the index stored there matches. Measured differences are
 * remembered in a fixed table, so frameDifference changes the window even though it only answers a
 * question.
 */
#include "encoder/frame_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "picture/vram_image.h"

namespace {

// Room for the differences that the plan asks for within a second or so of frames.
constexpr size_t kKnownDifferences = 4096;

constexpr double kBlockPixels = kReducedBlock * kReducedBlock;

// A block's sum is at most 16 * 255 = 4080, so it fits 16 bits.
void reduceCanvas(const Canvas& canvas, uint16_t* sums) {
  std::memset(sums, 0, kReducedValues * sizeof *sums);
  for (int y = 0; y < kReducedHeight * kReducedBlock; ++y) {
    const uint8_t* row = canvas.bytes.data() + y * kCanvasRowBytes;
    uint16_t* out = sums + (y / kReducedBlock) * kReducedWidth * kCanvasPixelBytes;
    for (int x = 0; x < kReducedWidth * kReducedBlock; ++x)
      for (int c = 0; c < kCanvasPixelBytes; ++c)
        out[(x / kReducedBlock) * kCanvasPixelBytes + c] += row[x * kCanvasPixelBytes + c];
  }
}

// The inputs are sums over 16 pixels, so a squared difference is 256 times that of the averages:
// if every sum differs by 32 (2 levels), the result is 1024 / 256 = 4.
double measureDifference(const uint16_t* a, const uint16_t* b) {
  int64_t total = 0;
  for (int v = 0; v < kReducedValues; ++v) {
    const int32_t d = int32_t{a[v]} - b[v];
    total += d * d;
  }
  return static_cast<double>(total) / (kBlockPixels * kBlockPixels * kReducedValues);
}

// The mask needs a table size that is a power of two. Pairs may share a slot, so the caller
// compares both indices.
size_t differenceSlot(int64_t a, int64_t b) {
  return static_cast<size_t>((a * 40503 + b * 9973) & (kKnownDifferences - 1));
}

}  // namespace

bool startFrameWindow(FrameWindow& window, int drawable, int reduced, size_t result_bytes) {
  window.result_bytes = result_bytes;
  window.end = 0;
  window.drawable.resize(static_cast<size_t>(drawable));
  // A drawable frame thus has its reduced picture held too.
  window.reduced.resize(static_cast<size_t>(std::max(reduced, drawable)));
  for (DrawableFrame& frame : window.drawable) {
    frame.index = -1;
    frame.canvas.reset(new (std::nothrow) Canvas);
    if (!frame.canvas) return false;
    frame.picture.assign(kPictureBufferBytes, 0);
    if (result_bytes > 0) {
      frame.result.reset(std::calloc(1, result_bytes));
      if (!frame.result) return false;
    }
  }
  for (ReducedFrame& frame : window.reduced) {
    frame.index = -1;
    frame.sums.assign(kReducedValues, 0);
  }
  // Frame numbers begin again at 0, so entries of an earlier run would match wrongly.
  window.known.assign(kKnownDifferences, KnownDifference{});
  return true;
}

void keepWindowFrame(FrameWindow& window, const PipelineFrame& frame) {
  const int64_t index = window.end++;
  DrawableFrame& drawable = window.drawable[static_cast<size_t>(index) % window.drawable.size()];
  drawable.index = index;
  drawable.canvas->bytes = frame.canvas->bytes;
  std::memcpy(drawable.picture.data(), frame.picture, kPictureBufferBytes);
  if (window.result_bytes > 0 && frame.result != nullptr)
    std::memcpy(drawable.result.get(), frame.result, window.result_bytes);
  ReducedFrame& reduced = window.reduced[static_cast<size_t>(index) % window.reduced.size()];
  reduced.index = index;
  reduceCanvas(*frame.canvas, reduced.sums.data());
}

const DrawableFrame* drawableFrame(const FrameWindow& window, int64_t index) {
  if (index < 0 || window.drawable.empty()) return nullptr;
  const DrawableFrame& frame =
      window.drawable[static_cast<size_t>(index) % window.drawable.size()];
  // With 60 slots, frame 61 overwrites frame 1, and asking for 1 then finds index 61 and gives
  // null.
  return frame.index == index ? &frame : nullptr;
}

bool holdsReducedFrame(const FrameWindow& window, int64_t index) {
  return index >= 0 && !window.reduced.empty() &&
         window.reduced[static_cast<size_t>(index) % window.reduced.size()].index == index;
}

double frameDifference(FrameWindow& window, int64_t a, int64_t b) {
  // Tested before the table, so a pair measured earlier still gives -1 once either frame is gone.
  if (!holdsReducedFrame(window, a) || !holdsReducedFrame(window, b)) return -1.0;
  if (a == b) return 0.0;
  // The difference is symmetric, so both orders share one entry.
  if (a > b) std::swap(a, b);
  KnownDifference& known = window.known[differenceSlot(a, b)];
  if (known.a != a || known.b != b) {
    const size_t size = window.reduced.size();
    const uint16_t* sums_a = window.reduced[static_cast<size_t>(a) % size].sums.data();
    const uint16_t* sums_b = window.reduced[static_cast<size_t>(b) % size].sums.data();
    known = {a, b, static_cast<float>(measureDifference(sums_a, sums_b))};
  }
  return known.difference;
}
