#include "encoder/sample_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "encoder/movie_stream.h"
#include "encoder/row_arithmetic.h"
#include "encoder/stream_machine.h"
#include "media/band_filter.h"
#include "qvnplay/meter/sound_meter.h"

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

/// How packStream runs: with or without the sample choice, over how many frames.
struct StreamSetup {
  bool choose = false;
  int frames = 40;
  /// Items between two choices of the values that the log settles within a frame; 0: one
  /// choice, before the frame's padding.
  int items_between_choices = 0;
  /// Changes the choice once it has started.
  std::function<void(SampleChoice&)> adjust = nullptr;
};

/// A stream of picture-like items and pacing, with or without the sample choice: what the
/// packer wrote, the choice's log as it was before the values were chosen, and where the
/// code was written out: the samples logged by then and the next sample's due time.
struct PackedStream {
  Bytes bytes;
  std::vector<int64_t> log_times;
  std::vector<int32_t> log_offsets;
  std::vector<size_t> piece_ends;
  std::vector<int64_t> next_outs;
};

PackedStream packStream(Track& track, const StreamSetup& setup) {
  PackedStream result;
  Bytes frame_bytes(1 << 22);
  MovieStream stream;
  startMovieStream(stream, frame_bytes.data(), static_cast<int32_t>(frame_bytes.size()),
                   track.buffer(), 0);
  SampleChoice choice;
  if (setup.choose) {
    startSampleChoice(choice, track.buffer(), stream.packer);
    if (setup.adjust) setup.adjust(choice);
  }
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
  auto chooseHeld = [&]() {
    takeLog();
    chooseHeldSamples(choice, packer.frame_bytes);
  };
  for (int frame = 1; frame <= setup.frames; ++frame) {
    const double target = frameTargetTStates(frame, 30.0, k60HzField);
    // Code for part of the frame's time, then pacing to its due time.
    for (int items = 1; static_cast<double>(packer.clock.now) < target - 20000.0; ++items) {
      emitItem(packer, kinds[random() % 5], static_cast<uint8_t>(random()));
      if (setup.choose && setup.items_between_choices > 0 &&
          items % setup.items_between_choices == 0)
        chooseHeld();
    }
    if (setup.choose) chooseHeld();
    EXPECT_TRUE(padToFrameTarget(packer, target));
    endCommittedFrame(stream);
    if (setup.choose) {
      takeLog();
      chooseAllSamples(choice, packer.frame_bytes, packer.clock.deadline);
      result.piece_ends.push_back(result.log_times.size());
      result.next_outs.push_back(packer.clock.deadline);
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
  const PackedStream plain = packStream(track, {.choose = false});
  const PackedStream chosen = packStream(track, {.choose = true});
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
  const SoundFit plain = judgeStream(packStream(track, {.choose = false, .frames = 60}), track);
  const SoundFit chosen = judgeStream(packStream(track, {.choose = true, .frames = 60}), track);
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

TEST(SampleChoiceTest, TakingTheLogAtAnyMomentGivesTheSameValues) {
  Track track = twoTones();
  const PackedStream once = packStream(track, {.choose = true});
  const PackedStream often = packStream(track, {.choose = true, .items_between_choices = 37});
  EXPECT_EQ(once.bytes, often.bytes);
}

TEST(SampleChoiceTest, ThePortableArithmeticGivesTheSameValues) {
  Track track = twoTones();
  const PackedStream fastest = packStream(track, {.choose = true});
  auto portable_arithmetic = [](SampleChoice& c) { c.arithmetic = &portableRowArithmetic(); };
  const PackedStream portable = packStream(track, {.choose = true, .adjust = portable_arithmetic});
  EXPECT_EQ(fastest.bytes, portable.bytes);
}

TEST(SampleChoiceTest, SamplesLostFromAFullLogKeepTheTracksValues) {
  Track track = twoTones();
  const PackedStream plain = packStream(track, {.frames = 12});
  // A frame logs some 480 samples before its padding: many are lost, or a few.
  for (const int32_t room : {200, 470}) {
    SCOPED_TRACE(room);
    auto small_log = [room](SampleChoice& c) { c.log.capacity = room; };
    const PackedStream chosen =
        packStream(track, {.choose = true, .frames = 12, .adjust = small_log});
    ASSERT_EQ(plain.bytes.size(), chosen.bytes.size());
    std::vector<bool> logged(chosen.bytes.size(), false);
    for (int32_t offset : chosen.log_offsets) logged[static_cast<size_t>(offset)] = true;
    int changed = 0;
    for (size_t i = 0; i < chosen.bytes.size(); ++i) {
      if (plain.bytes[i] == chosen.bytes[i]) continue;
      EXPECT_TRUE(logged[i]) << i;
      ++changed;
    }
    EXPECT_GT(changed, static_cast<int>(chosen.log_offsets.size()) / 4);
  }
}

// The choice written out plainly, in double precision, the kernel and the step response
// taken at their T-states: for every piece of code as it is written out, the first values
// of its holds, their corrections and the rounding, without the error feedback.

constexpr int kPeriodHalves = 2 * kSamplePeriodTStates;
/// The reading kernel's reach: the band's and the make-up's, and a period to spare.
constexpr int64_t kKernelHalves = int64_t{kChoiceBandReach + 8} * kPeriodHalves;
constexpr int64_t kBandTStates = int64_t{kChoiceBandReach} * kSamplePeriodTStates;
/// Holds taken on the even grid after a piece: more than the choice takes, to no effect.
constexpr int kEvenHoldsAfter = 100;

double plainKernel(int64_t halves) {
  static const std::vector<double> kernel = [] {
    std::vector<double> k(static_cast<size_t>(kKernelHalves));
    for (int64_t h = 0; h < kKernelHalves; ++h)
      k[static_cast<size_t>(h)] = readingKernelAt(static_cast<double>(h) / kPeriodHalves);
    return k;
  }();
  const int64_t h = std::abs(halves);
  return h < kKernelHalves ? kernel[static_cast<size_t>(h)] : 0.0;
}

/// Grid values (NaN where unknown) read through the kernel at half_time.
template <typename Level>
double plainReading(int64_t half_time, Level level) {
  const int64_t centre = half_time / kPeriodHalves;
  double sum = 0.0;
  for (int64_t n = centre - kKernelHalves / kPeriodHalves - 1;
       n <= centre + kKernelHalves / kPeriodHalves + 1; ++n) {
    const double weight = plainKernel(half_time - n * kPeriodHalves);
    if (weight != 0.0) sum += weight * level(n);
  }
  return sum;
}

struct PlainBand {
  std::vector<float> step;
  std::vector<double> taps;
};

PlainBand plainBand() {
  const double beta = kaiserBeta(kChoiceBandAttenuationDb);
  return {lowPassStepResponse(kChoiceBandCutoff, kChoiceBandReach, beta, kSamplePeriodTStates),
          lowPassTaps(kChoiceBandCutoff, kChoiceBandReach, beta, 0.0)};
}

/// Holds with their values (NaN where unknown), held and band-limited at T-state t; before
/// the first hold of the run all is silent, before the others unknown.
double plainHeld(const PlainBand& band, const std::vector<int64_t>& outs,
                 const std::vector<double>& values, bool from_the_start, int64_t t) {
  size_t k = 0;
  while (k + 1 < outs.size() && outs[k + 1] <= t - kBandTStates) ++k;
  double level;
  if (outs[k] <= t - kBandTStates) {
    level = values[k++];
  } else {
    level = from_the_start ? 0.0 : NAN;
  }
  double before = level;
  for (; k < outs.size() && outs[k] - t < kBandTStates; ++k) {
    const int64_t since = t - outs[k];
    const double step =
        since <= -kBandTStates ? 0.0 : band.step[static_cast<size_t>(since + kBandTStates)];
    level += (values[k] - before) * step;
    before = values[k];
  }
  return level;
}

/// The 8-bit values that the choice writes for the holds of a packed stream, with the
/// feedback off, worked out plainly piece by piece.
std::vector<int> plainValues(const Track& track, const PackedStream& packed) {
  const PlainBand band = plainBand();
  auto level = [&track](int64_t n) {
    if (n < 0 || n >= static_cast<int64_t>(track.wide.size())) return 0.0;
    return track.wide[static_cast<size_t>(n)] / 256.0;
  };
  auto bandSource = [&](int64_t n) {
    double sum = 0.0;
    for (int j = -kChoiceBandReach; j <= kChoiceBandReach; ++j)
      sum += band.taps[static_cast<size_t>(j + kChoiceBandReach)] * level(n - j);
    return sum;
  };
  // Every hold's end as its first value takes it: the next OUT, but the last hold of a piece
  // keeps the end that the even grid gave it.
  const std::vector<int64_t>& times = packed.log_times;
  std::vector<int64_t> ends(times.size());
  for (size_t k = 0; k + 1 < times.size(); ++k) ends[k] = times[k + 1];
  size_t from = 0;
  for (size_t p = 0; p < packed.piece_ends.size(); from = packed.piece_ends[p++])
    if (packed.piece_ends[p] > from) ends[packed.piece_ends[p] - 1] = packed.next_outs[p];

  std::vector<int> values(times.size(), -1);
  from = 0;
  for (size_t p = 0; p < packed.piece_ends.size(); from = packed.piece_ends[p++]) {
    const size_t to = packed.piece_ends[p];
    if (to == from) continue;
    // The holds from lo on: what the values of the piece's holds depend on.
    const size_t lo = from > 400 ? from - 400 : 0;
    std::vector<int64_t> outs;
    std::vector<int64_t> readings;
    std::vector<double> first;
    for (size_t k = lo; k < to + kEvenHoldsAfter; ++k) {
      const bool real = k < to;
      auto even = [&](size_t j) {
        return packed.next_outs[p] + static_cast<int64_t>(j - to) * kSamplePeriodTStates;
      };
      outs.push_back(real ? times[k] : even(k));
      const int64_t end = real ? ends[k] : even(k + 1);
      readings.push_back(outs.back() + end - 2 * kHoldMiddleDelayTStates);
      first.push_back(k + 1 < to + kEvenHoldsAfter ? plainReading(readings.back(), level) : NAN);
    }
    const int64_t n_lo = outs.front() / kSamplePeriodTStates - 2 * kChoiceBandReach;
    const int64_t n_hi = outs.back() / kSamplePeriodTStates + 1;
    auto errorsOf = [&](const std::vector<double>& held_values) {
      std::vector<double> errors;
      for (int64_t n = n_lo; n <= n_hi; ++n)
        errors.push_back(plainHeld(band, outs, held_values, lo == 0,
                                   n * kSamplePeriodTStates + kHoldMiddleDelayTStates) -
                         bandSource(n));
      return errors;
    };
    // The holds on the even grid keep their first values.
    std::vector<double> values_so_far = first;
    for (int step = 0; step < kCorrectionSteps; ++step) {
      const std::vector<double> errors = errorsOf(values_so_far);
      auto error = [&](int64_t n) {
        return n < n_lo || n > n_hi ? NAN : errors[static_cast<size_t>(n - n_lo)];
      };
      for (size_t i = 0; lo + i < to; ++i) values_so_far[i] -= plainReading(readings[i], error);
    }
    for (size_t k = from; k < to; ++k) {
      const double aim = 128.0 + values_so_far[k - lo];
      EXPECT_FALSE(std::isnan(aim)) << k;
      values[k] = static_cast<int>(std::clamp(aim + 0.5, 0.0, 255.0));
    }
  }
  return values;
}

TEST(SampleChoiceTest, WithoutTheFeedbackTheValuesAreThoseOfThePlainSums) {
  Track track = twoTones();
  // Long enough for the choice's rings and grid to wrap and to drop what lies behind.
  const PackedStream chosen = packStream(
      track, {.choose = true, .frames = 36, .adjust = [](SampleChoice& c) {
                std::fill(std::begin(c.feedback), std::end(c.feedback), 0.0);
              }});
  const std::vector<int> plain = plainValues(track, chosen);
  ASSERT_GT(plain.size(), 18000u);
  // The choice sums in single precision: a value whose plain sum lies within a hair of a
  // rounding edge may round the other way.
  int apart = 0;
  for (size_t k = 0; k < plain.size(); ++k) {
    const int value = chosen.bytes[static_cast<size_t>(chosen.log_offsets[k])];
    if (value == plain[k]) continue;
    EXPECT_EQ(1, std::abs(value - plain[k])) << k;
    ++apart;
  }
  EXPECT_LE(apart, static_cast<int>(plain.size()) / 1000);
}

}  // namespace
