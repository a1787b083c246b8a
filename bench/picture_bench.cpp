// Pictures per second of the two picture conversions, on a canvas full of varied colour.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "media/canvas.h"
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

}  // namespace

BENCHMARK(convertPictures<convertScreen12, makeNoiseCanvas>)->Name("ConvertScreen12/noise");
BENCHMARK(convertPictures<convertScreen12, makeRampCanvas>)->Name("ConvertScreen12/ramps");
BENCHMARK(convertPictures<convertScreen8, makeNoiseCanvas>)->Name("ConvertScreen8/noise");
BENCHMARK(convertPictures<convertScreen8, makeRampCanvas>)->Name("ConvertScreen8/ramps");

BENCHMARK_MAIN();
