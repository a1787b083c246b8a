// Pictures per second of the picture conversions, on a canvas full of varied colour: the two
// plain ones, the nearest-colour ones of "/hq" (as the processor runs them, and in their
// portable form), and the whole picture step of "/hq" with its grain filter and the errors of
// the groups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "media/canvas.h"
#include "picture/colour_error.h"
#include "picture/hq_picture.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/screen12.h"
#include "picture/screen8.h"
#include "picture/yjk_table.h"

namespace {

/// Noise: every group lands on another part of the YJK table (the worst case for its cache).
std::unique_ptr<Canvas> makeNoiseCanvas() {
  auto canvas = std::make_unique<Canvas>();
  std::mt19937 random(8);
  for (uint8_t& byte : canvas->bytes) byte = static_cast<uint8_t>(random());
  return canvas;
}

/// Smooth colour ramps, closer to a frame of film.
std::unique_ptr<Canvas> makeRampCanvas() {
  auto canvas = std::make_unique<Canvas>();
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; ++x) {
      uint8_t* pixel = canvas->bytes.data() + y * kCanvasRowBytes + x * kCanvasPixelBytes;
      pixel[0] = static_cast<uint8_t>(x);
      pixel[1] = static_cast<uint8_t>(y);
      pixel[2] = static_cast<uint8_t>((x + y) / 2);
    }
  }
  return canvas;
}

using Conversion = void (*)(const Canvas&, VramImage);
using CanvasMaker = std::unique_ptr<Canvas> (*)();

template <Conversion kConvert, CanvasMaker kMakeCanvas>
void convertPictures(benchmark::State& state) {
  buildYjkTable();
  const auto canvas = kMakeCanvas();
  std::vector<uint8_t> picture(kPictureBufferBytes, 0);
  const VramImage out(picture.data(), kVramImageBytes);
  for (auto _ : state) {
    kConvert(*canvas, out);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void convertHqScreen12Portable(const Canvas& canvas, VramImage out) {
  convertHqScreen12GroupsPortable(canvas.bytes.data(), kVramImageBytes / 4, out.data());
}

/// The picture step of "/hq" on a run of frames: a still picture with grain that moves every
/// component a little and apart (one of four canvases in turn), the errors measured too.
template <bool kScreen8>
void makeHqPictures(benchmark::State& state) {
  buildYjkTable();
  const auto still = makeRampCanvas();
  std::vector<std::unique_ptr<Canvas>> frames;
  std::mt19937 random(3);
  for (int f = 0; f < 4; ++f) {
    frames.push_back(std::make_unique<Canvas>(*still));
    for (uint8_t& byte : frames.back()->bytes) {
      const int v = byte + static_cast<int>(random() % 17) - 8;
      byte = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  HqPictureFilter filter;
  startHqPictureFilter(filter);
  std::vector<uint8_t> picture(kPictureBufferBytes, 0);
  std::vector<uint32_t> errors(kVramImageBytes / 4);
  const VramImage out(picture.data(), kVramImageBytes);
  size_t frame = 0;
  for (auto _ : state) {
    const Canvas& canvas = *frames[frame++ % frames.size()];
    convertHqPicture(filter, canvas, kScreen8, out);
    measureHqRows(canvas, kScreen8, out, 0, kScreenHeight, errors.data());
    benchmark::DoNotOptimize(errors.data());
    benchmark::ClobberMemory();
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(convertPictures<convertScreen12, makeNoiseCanvas>)->Name("ConvertScreen12/noise");
BENCHMARK(convertPictures<convertScreen12, makeRampCanvas>)->Name("ConvertScreen12/ramps");
BENCHMARK(convertPictures<convertScreen8, makeNoiseCanvas>)->Name("ConvertScreen8/noise");
BENCHMARK(convertPictures<convertScreen8, makeRampCanvas>)->Name("ConvertScreen8/ramps");

BENCHMARK(convertPictures<convertHqScreen12, makeNoiseCanvas>)->Name("ConvertHqScreen12/noise");
BENCHMARK(convertPictures<convertHqScreen12, makeRampCanvas>)->Name("ConvertHqScreen12/ramps");
BENCHMARK(convertPictures<convertHqScreen12Portable, makeRampCanvas>)
    ->Name("ConvertHqScreen12Portable/ramps");
BENCHMARK(convertPictures<convertHqScreen8, makeRampCanvas>)->Name("ConvertHqScreen8/ramps");
BENCHMARK(makeHqPictures<false>)->Name("HqPictureStep/screen12");
BENCHMARK(makeHqPictures<true>)->Name("HqPictureStep/screen8");

BENCHMARK_MAIN();
