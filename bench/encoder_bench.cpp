// Speed of the stream encoder's hot path: frames encoded per second for pictures with every
// byte changed, with sparse changes, and with long runs of one value; and items packed per
// second through the sector packer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "encoder/frame_encoder.h"
#include "encoder/stream_packer.h"
#include "picture/vram_image.h"

namespace {

constexpr int32_t kBenchFrameBytes = 1 << 24;

struct BenchStream {
  std::vector<uint8_t> frame_bytes = std::vector<uint8_t>(kBenchFrameBytes);
  std::vector<uint8_t> track = std::vector<uint8_t>(1 << 20, 0x80);
  StreamPacker packer;

  BenchStream() {
    packer.frame_bytes = frame_bytes.data();
    packer.capacity = kBenchFrameBytes;
    packer.samples = track.data();
    packer.sample_count = static_cast<int64_t>(track.size());
  }
  void restart() {
    packer.write_pos = 0;
    packer.sector_pos = 0;
    packer.clock = {};
    packer.sample_pos = 0;
  }
};

// New picture from the hidden one: every change_every-th stretch of 16 bytes changed; values
// random, or one value per stretch.
std::vector<uint8_t> changedPicture(const std::vector<uint8_t>& hidden, int change_every,
                                    bool one_value) {
  std::mt19937 random(5);
  std::vector<uint8_t> next = hidden;
  for (int stretch = 0; stretch * 16 < kVramImageBytes; ++stretch) {
    if (stretch % change_every != 0) continue;
    const auto value = static_cast<uint8_t>(random());
    for (int i = stretch * 16; i < stretch * 16 + 16 && i < kVramImageBytes; ++i)
      next[i] = one_value ? value : static_cast<uint8_t>(random() | 1);
  }
  return next;
}

void encodeFrames(benchmark::State& state, int change_every, bool one_value) {
  BenchStream stream;
  const std::vector<uint8_t> hidden(kPictureBufferBytes, 0);
  const std::vector<uint8_t> next = changedPicture(hidden, change_every, one_value);
  FrameEncoder encoder;
  for (auto _ : state) {
    stream.restart();
    encodeFrame(encoder, stream.packer, PictureBuffer(hidden.data(), kPictureBufferBytes),
                PictureBuffer(next.data(), kPictureBufferBytes), 1, 1e12);
    benchmark::DoNotOptimize(stream.packer.write_pos);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["stream_bytes"] = stream.packer.write_pos;
}

void BM_EncodeEveryByteChanged(benchmark::State& state) { encodeFrames(state, 1, false); }
void BM_EncodeSparseChanges(benchmark::State& state) { encodeFrames(state, 8, false); }
void BM_EncodeRunsOfOneValue(benchmark::State& state) { encodeFrames(state, 2, true); }

void BM_PackItems(benchmark::State& state) {
  BenchStream stream;
  constexpr int kItemsPerPass = 100000;
  for (auto _ : state) {
    stream.restart();
    for (int i = 0; i < kItemsPerPass; ++i)
      emitItem(stream.packer, ItemKind::OutiData, static_cast<uint8_t>(i));
    benchmark::DoNotOptimize(stream.packer.write_pos);
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerPass);
}

BENCHMARK(BM_EncodeEveryByteChanged);
BENCHMARK(BM_EncodeSparseChanges);
BENCHMARK(BM_EncodeRunsOfOneValue);
BENCHMARK(BM_PackItems);

}  // namespace

BENCHMARK_MAIN();
