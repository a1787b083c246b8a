#include "encoder/sample_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "encoder/movie_stream.h"
#include "encoder/stream_machine.h"
#include "qvnplay/sound_meter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTrackSamples = 40000;

/// A track of two tones, as 16-bit samples and as the 8-bit ones made from them.
struct Track {
  std::vector<int16_t> wide;
  Bytes narrow;
  SampleBuffer buffer() { return {narrow.data(), static_cast<int64_t>(narrow.size()), wide.data()}; }
};

Track twoTones() {
  Track t;
  for (int n = 0; n < kTrackSamples; ++n) {
    const double x = 2.0 * std::numbers::pi * n / 15699.0;
    t.wide.push_back(static_cast<int16_t>(std::lround(14000.0 * std::sin(440.0 * x) +
                                                      9000.0 * std::sin(2500.0 * x))));
    t.narrow.push_back(toUnsignedSample(t.wide.back()));
  }
  return t;
}

/// A stream of picture-like items and pacing, with or without the sample choice: what the
/// packer wrote, and the choice's log as it was before the values were chosen.
struct PackedStream {
  Bytes bytes;
  std::vector<int64_t> log_times;
  std::vector<int32_t> log_offsets;
};

PackedStream packStream(Track& track, bool choose, int frames) {
  PackedStream result;
  Bytes frame_bytes(1 << 22);
  MovieStream stream;
  startMovieStream(stream, frame_bytes.data(), static_cast<int32_t>(frame_bytes.size()),
                   track.buffer(), 0);
  SampleChoice choice;
  if (choose) startSampleChoice(choice, track.buffer(), stream.packer);
  std::mt19937 random(7);
  StreamPacker& packer = stream.packer;
  // Items of one to three bytes that leave the VDP alone, so that the sector tails fall
  // anywhere.
  const ItemKind kinds[] = {ItemKind::LoadE, ItemKind::Nop, ItemKind::Delay17, ItemKind::Delay40,
                            ItemKind::Delay189};
  auto takeLog = [&result, &choice]() {
    for (int32_t i = 0; i < choice.log.count; ++i) {
      result.log_times.push_back(choice.log.times[i]);
      result.log_offsets.push_back(static_cast<int32_t>(result.bytes.size()) +
                                   choice.log.offsets[i]);
    }
  };
  for (int frame = 1; frame <= frames; ++frame) {
    const double target = frameTargetTStates(frame, 30.0);
    // Code for part of the frame's time, then pacing to its due time.
    while (static_cast<double>(packer.clock.now) < target - 20000.0)
      emitItem(packer, kinds[random() % 5], static_cast<uint8_t>(random()));
    if (choose) {
      takeLog();
      chooseHeldSamples(choice, packer.frame_bytes);
    }
    EXPECT_TRUE(padToFrameTarget(packer, target));
    endCommittedFrame(stream);
    if (choose) {
      takeLog();
      chooseAllSamples(choice, packer.frame_bytes, packer.clock.deadline);
    }
    result.bytes.insert(result.bytes.end(), frame_bytes.begin(),
                        frame_bytes.begin() + packer.write_pos);
    beginFrame(stream);
  }
  result.bytes.back() = 0x90;  // JP 0x9003
  result.bytes[result.bytes.size() - 2] = 0x03;
  return result;
}

TEST(SampleChoiceTest, TheLogHasEverySamplesOutAndValueByte) {
  Track track = twoTones();
  // A packer that logs without a choice: the values stay the track's.
  Bytes frame_bytes(1 << 20);
  MovieStream stream;
  startMovieStream(stream, frame_bytes.data(), static_cast<int32_t>(frame_bytes.size()),
                   track.buffer(), 0);
  std::vector<int64_t> times(1 << 16);
  std::vector<int32_t> offsets(1 << 16);
  SampleLog log{times.data(), offsets.data(), 0, 1 << 16, 0};
  stream.packer.sample_log = &log;
  std::mt19937 random(3);
  const ItemKind kinds[] = {ItemKind::LoadE, ItemKind::Nop, ItemKind::Delay17,
                            ItemKind::Delay189, ItemKind::Delay40};
  while (stream.packer.clock.now < 400000)
    emitItem(stream.packer, kinds[random() % 5], static_cast<uint8_t>(random()));
  emitItem(stream.packer, ItemKind::MovieEnd);
  const MachineRun run = runStreamOnMachine(
      std::span<const uint8_t>(frame_bytes.data(), stream.packer.write_pos), Bytes(kVramImageBytes));
  ASSERT_EQ(static_cast<size_t>(log.count), run.samples.size());
  EXPECT_EQ(0, log.lost);
  int tails = 0;
  for (size_t k = 0; k < run.samples.size(); ++k) {
    SCOPED_TRACE(k);
    // The machine times a tail's sample at the routine's entry, 8 T-states before its OUT.
    const SampleOut& out = run.samples[k];
    EXPECT_EQ(log.times[k], out.t_state + (out.from_tail ? 8 : 0));
    EXPECT_EQ(frame_bytes[static_cast<size_t>(log.offsets[k])], out.value);
    tails += out.from_tail;
  }
  EXPECT_GT(tails, 10);
}

TEST(SampleChoiceTest, OnlyTheSampleValuesChange) {
  Track track = twoTones();
  const PackedStream plain = packStream(track, false, 40);
  const PackedStream chosen = packStream(track, true, 40);
  ASSERT_EQ(plain.bytes.size(), chosen.bytes.size());
  Bytes masked_plain = plain.bytes;
  Bytes masked_chosen = chosen.bytes;
  int changed = 0;
  for (int32_t offset : chosen.log_offsets) {
    changed += plain.bytes[static_cast<size_t>(offset)] != chosen.bytes[static_cast<size_t>(offset)];
    masked_plain[static_cast<size_t>(offset)] = 0;
    masked_chosen[static_cast<size_t>(offset)] = 0;
  }
  EXPECT_EQ(masked_plain, masked_chosen);
  EXPECT_GT(changed, static_cast<int>(chosen.log_offsets.size()) / 4);
}

/// The sound meter's figure for a packed stream against the track.
SoundFit judgeStream(const PackedStream& packed, const Track& track) {
  const MachineRun run = runStreamOnMachine(packed.bytes, Bytes(kVramImageBytes));
  EXPECT_EQ("", run.fault);
  std::vector<int64_t> times;
  Bytes values;
  for (const SampleOut& out : run.samples) {
    times.push_back(out.t_state + (out.from_tail ? 8 : 0));
    values.push_back(out.value);
  }
  auto* copy = static_cast<int16_t*>(std::malloc(track.wide.size() * sizeof(int16_t)));
  std::copy(track.wide.begin(), track.wide.end(), copy);
  SoundMeter meter;
  std::string error;
  EXPECT_TRUE(startSoundMeter(meter, copy, static_cast<int64_t>(track.wide.size()), 0, error));
  hearSamples(meter, times.data(), values.data(), values.size(), run.t_states);
  finishSound(meter);
  return soundFigures(meter).played;
}

TEST(SampleChoiceTest, ChosenValuesComeCloserToTheSourceThanTheTracksBytes) {
  Track track = twoTones();
  const SoundFit plain = judgeStream(packStream(track, false, 60), track);
  const SoundFit chosen = judgeStream(packStream(track, true, 60), track);
  EXPECT_GT(chosen.snr_db, plain.snr_db + 6.0) << plain.snr_db << " " << chosen.snr_db;
}

TEST(SampleChoiceTest, TheFirstValueOfAnEvenHoldIsTheSourceWithItsTrebleMadeUp) {
  Track track;
  // A slow sine: the make-up of the hold's treble is all but nothing.
  for (int n = 0; n < kTrackSamples; ++n)
    track.wide.push_back(static_cast<int16_t>(std::lround(
        20000.0 * std::sin(2.0 * std::numbers::pi * 100.0 * n / 15699.0))));
  track.narrow.assign(track.wide.size(), 0x80);
  StreamPacker packer;
  SampleChoice choice;
  startSampleChoice(choice, track.buffer(), packer);
  for (int n = 1000; n < 1100; ++n) {
    const int64_t out = 228 * n + 8;
    EXPECT_NEAR(firstHoldValue(choice, out, out + 228), 128.0 + track.wide[n] / 256.0, 0.05);
  }
}

}  // namespace
