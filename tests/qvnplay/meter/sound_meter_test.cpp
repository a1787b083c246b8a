#include "qvnplay/meter/sound_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "qvnplay/machine/hand_made_movie.h"

namespace {

constexpr int kPeriod = 228;
constexpr int kSamples = 31398;  // two seconds

/// A 16-bit source track made by a function of the sample index, in malloc'd memory as the
/// meter takes it.
int16_t* makeTrack(const std::function<double(int)>& level, int count) {
  auto* track = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * count));
  for (int n = 0; n < count; ++n)
    track[n] = static_cast<int16_t>(std::lround(std::clamp(level(n), -32768.0, 32767.0)));
  return track;
}

double tone(int n, double amplitude, double hz = 1000.0) {
  return amplitude * std::sin(2.0 * std::numbers::pi * hz * n / 15699.0);
}

/// The port's value for a 16-bit level: rounded to 8 bits and clipped.
uint8_t portValue(double level) {
  return static_cast<uint8_t>(std::clamp(std::lround(level / 256.0) + 128, 0L, 255L));
}

/// Plays values sent at the times given into a meter over the track, a field's worth at a
/// time as qvnplay does, and gives the figures.
SoundFigures judge(int16_t* track, int count, const std::vector<int64_t>& times,
                   const std::vector<uint8_t>& values) {
  SoundMeter meter;
  std::string error;
  EXPECT_TRUE(startSoundMeter(meter, track, count, 0, error)) << error;
  constexpr size_t kPerField = 262;
  for (size_t i = 0; i < times.size(); i += kPerField) {
    const size_t n = std::min(kPerField, times.size() - i);
    const int64_t now = i + n < times.size() ? times[i + n] : times.back() + 1;
    hearSamples(meter, times.data() + i, values.data() + i, n, now);
  }
  finishSound(meter);
  return soundFigures(meter);
}

std::vector<int64_t> evenTimes(int count, int64_t late = 8) {
  std::vector<int64_t> times(count);
  for (int n = 0; n < count; ++n) times[n] = int64_t{kPeriod} * n + late;
  return times;
}

std::vector<uint8_t> valuesOf(const int16_t* track, int count) {
  std::vector<uint8_t> values(count);
  for (int n = 0; n < count; ++n) values[n] = portValue(track[n]);
  return values;
}

TEST(SoundBand, TheLowPassPassesTheBandAndItsStepEndsAtItsSize) {
  SoundBand band;
  buildSoundBand(band);
  EXPECT_FLOAT_EQ(band.step_response.back(), 1.0f);
  EXPECT_FLOAT_EQ(band.step_response.front(), 0.0f);
  // Response of the taps on the grid at a few frequencies.
  const struct Case {
    double hz;
    double low_db;
    double high_db;
  } kCases[] = {{100.0, -0.01, 0.01}, {5000.0, -0.01, 0.01}, {7000.0, -0.1, 0.1},
                {7600.0, -200.0, -55.0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hz);
    double sum = 0.0;
    for (size_t j = 0; j < band.taps[0].size(); ++j)
      sum += band.taps[0][j] * std::cos(2.0 * std::numbers::pi * c.hz / 15699.0 *
                                        (static_cast<double>(j) - kBandHalfPeriods));
    const double db = 20.0 * std::log10(std::abs(sum));
    EXPECT_GE(db, c.low_db);
    EXPECT_LE(db, c.high_db);
  }
}

TEST(SoundMeter, ATonePlayedOnTheGridComesCloseToItsSourceAsEightBitsAllow) {
  int16_t* track = makeTrack([](int n) { return tone(n, 25600.0); }, kSamples);
  const std::vector<uint8_t> values = valuesOf(track, kSamples);
  const SoundFigures f = judge(track, kSamples, evenTimes(kSamples), values);
  EXPECT_EQ(f.samples, kSamples);
  ASSERT_TRUE(f.played.judged);
  // A full-scale sine rounded to 8 bits is 50 dB above the rounding; a hold of one period
  // loses 0.06 dB at 1 kHz, which the gain takes up, and the delay is the hold's half.
  EXPECT_GT(f.played.snr_db, 45.0);
  EXPECT_NEAR(f.played.delay_tstates, 8 + kPeriod / 2, 2.0);
  EXPECT_NEAR(f.played.gain, 1.0, 0.01);
  EXPECT_NEAR(f.even.snr_db, f.played.snr_db, 0.2);
}

TEST(SoundMeter, SamplesSentEarlyAndLateCostWhatTheEvenGridDoesNot) {
  int16_t* track = makeTrack([](int n) { return tone(n, 25600.0, 3000.0); }, kSamples);
  std::vector<int64_t> times = evenTimes(kSamples);
  // As a sector tail does: one sample in 25 goes 150 T-states early, the next 100 late.
  for (int n = 0; n + 1 < kSamples; n += 25) {
    times[n] -= 150;
    times[n + 1] += 100;
  }
  const std::vector<uint8_t> values = valuesOf(track, kSamples);
  const SoundFigures uneven = judge(track, kSamples, times, values);
  int16_t* same = makeTrack([](int n) { return tone(n, 25600.0, 3000.0); }, kSamples);
  const SoundFigures even = judge(same, kSamples, evenTimes(kSamples), values);
  EXPECT_LT(uneven.played.snr_db, even.played.snr_db - 10.0);
  EXPECT_NEAR(uneven.even.snr_db, even.even.snr_db, 0.01);
}

TEST(SoundMeter, TheDelayIsFittedWithinOneSamplePeriod) {
  const struct Case {
    int64_t late;
    double delay;
  } kCases[] = {{8, 122.0}, {-100, 14.0}, {100, 214.0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.late);
    int16_t* track = makeTrack([](int n) { return tone(n, 20000.0, 440.0); }, kSamples);
    const std::vector<uint8_t> values = valuesOf(track, kSamples);
    const SoundFigures f = judge(track, kSamples, evenTimes(kSamples, c.late), values);
    EXPECT_NEAR(f.played.delay_tstates, c.delay, 1.0);
    EXPECT_GT(f.played.snr_db, 45.0);
  }
}

TEST(SoundMeter, SilenceIsNotJudgedAndReadsAsTheGatesFloor) {
  int16_t* track = makeTrack([](int) { return 0.0; }, kSamples);
  const SoundFigures f =
      judge(track, kSamples, evenTimes(kSamples), std::vector<uint8_t>(kSamples, 0x80));
  EXPECT_FALSE(f.played.judged);
  EXPECT_FALSE(f.even.judged);
  EXPECT_EQ(-70.0, f.loudness.integrated_lufs);
  EXPECT_EQ(-INFINITY, f.loudness.true_peak_dbtp);
  const std::string text = buildSoundReport(f);
  EXPECT_NE(std::string::npos, text.find("sound SNR: none (the source is silent)\n")) << text;
}

// Silence on either side leaves nothing to compare: a silent source is not judged, and a
// silent movie holds nothing of a source that sounds.
TEST(SoundMeter, SilenceOnEitherSideGetsNoFigure) {
  const struct Case {
    const char* what;
    double source_amplitude;
    uint8_t played;
    bool judged;
    const char* line;
  } kCases[] = {
      {"both silent", 0.0, 0x80, false, "sound SNR: none (the source is silent)\n"},
      {"a silent movie", 20000.0, 0x80, true,
       "sound SNR: no match (the played sound has nothing in common with the source)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int16_t* track = makeTrack([&c](int n) { return tone(n, c.source_amplitude); }, kSamples);
    const SoundFigures f = judge(track, kSamples, evenTimes(kSamples),
                                 std::vector<uint8_t>(kSamples, c.played));
    EXPECT_EQ(f.played.judged, c.judged);
    EXPECT_FALSE(f.played.matched);
    const std::string text = buildSoundReport(f);
    EXPECT_NE(std::string::npos, text.find(c.line)) << text;
    EXPECT_EQ(std::string::npos, text.find("(gain")) << text;
  }
}

TEST(SoundMeter, AClippedToneIsFarFromItsSource) {
  // The source goes to twice full scale; the port clips at its ends.
  int16_t* track = makeTrack([](int n) { return tone(n, 32767.0); }, kSamples);
  std::vector<uint8_t> values(kSamples);
  for (int n = 0; n < kSamples; ++n) values[n] = portValue(2.0 * tone(n, 32767.0));
  const SoundFigures f = judge(track, kSamples, evenTimes(kSamples), values);
  EXPECT_LT(f.played.snr_db, 15.0);
  EXPECT_GT(f.played.snr_db, 3.0);
  // Between the clipped samples the band-limited sound overshoots full scale.
  EXPECT_GT(f.loudness.true_peak_dbtp, 0.0);
}

TEST(SoundMeter, HearsAHandMadeMovieAsThePlayerSendsIt) {
  // Samples every 228 T-states (LD A,v; OUT (0xA4),A, five EX (SP),HL pairs, LD E,0), the
  // sectors' plain tails in between.
  SectorWriter writer;
  constexpr int kMovieSamples = 3000;
  for (int n = 0; n < kMovieSamples; ++n) {
    addItem(writer, {0x3E, portValue(tone(n, 25600.0, 500.0)), 0xD3, 0xA4});
    for (int d = 0; d < 5; ++d) addItem(writer, {0xE3, 0xE3});
    addItem(writer, {0x1E, 0x00});
  }
  const auto played = playStream(endStream(writer));
  const MoviePlayer& p = *played->player;
  ASSERT_EQ(p.sample_values.size(), static_cast<size_t>(kMovieSamples));
  int16_t* track = makeTrack([](int n) { return tone(n, 25600.0, 500.0); }, kMovieSamples);
  SoundMeter meter;
  std::string error;
  ASSERT_TRUE(startSoundMeter(meter, track, kMovieSamples, 0, error)) << error;
  hearSamples(meter, p.sample_times.data(), p.sample_values.data(), p.sample_values.size(), p.now);
  finishSound(meter);
  const SoundFigures f = soundFigures(meter);
  // The tails (167 T-states every 31 samples) push the samples after them late.
  EXPECT_LT(f.played.snr_db, f.even.snr_db - 3.0);
  EXPECT_GT(f.even.snr_db, 40.0);
}

}  // namespace
