#include "media/loudness_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "media/audio_track.h"

namespace {

/// Seconds of sound at the PCM port's rate: a tone of the given level (in dB of full scale)
/// under noise 12 dB lower, with a burst whose peak is burst_db from burst_at on for 50 ms.
std::vector<int16_t> quietSound(double seconds, double tone_db, double burst_db = -120.0,
                                int64_t burst_at = 0) {
  std::vector<int16_t> track(static_cast<size_t>(seconds * kSampleRate), 0);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double tone = 32768.0 * std::pow(10.0, tone_db / 20.0);
  const double burst = 32768.0 * std::pow(10.0, burst_db / 20.0);
  for (size_t i = 0; i < track.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double v = tone * std::sin(2 * std::numbers::pi * 330.0 * t) + tone / 4 * noise(random);
    const auto n = static_cast<int64_t>(i);
    if (n >= burst_at && n < burst_at + kSampleRate / 20)
      v += burst * std::sin(2 * std::numbers::pi * 1000.0 * t);
    track[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return track;
}

double loudnessOf(const std::vector<int16_t>& track) {
  double lufs = 0.0;
  EXPECT_TRUE(measureTrackLoudness(track.data(), static_cast<int64_t>(track.size()), &lufs));
  return lufs;
}

int peakOf(const std::vector<int16_t>& track, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, track.size()); ++i) peak = std::max(peak, std::abs(int{track[i]}));
  return peak;
}

TEST(LoudnessCorrection, BringsQuietSoundToTheTargetWithItsPeaksLimited) {
  struct Case {
    const char* name;
    double tone_db;
    double burst_db;
  } const kCases[] = {
      {"quiet, about -30 dBFS", -30.0, -120.0},
      {"very quiet", -50.0, -120.0},
      {"too loud", -6.0, -120.0},
      // Raised to the target the burst would pass full scale by far: the limiter holds it.
      {"quiet with a loud burst", -30.0, -3.0},
  };
  const double limit = 32768.0 * std::pow(10.0, kTruePeakLimitDbtp / 20.0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> track = quietSound(8.0, c.tone_db, c.burst_db, 4 * kSampleRate);
    ASSERT_TRUE(correctLoudness(track.data(), static_cast<int64_t>(track.size())));
    EXPECT_NEAR(loudnessOf(track), kLoudnessTargetLufs, 0.2);
    // A sample lies within a fraction of a dB of the limit (the limit is on the true peak).
    EXPECT_LE(peakOf(track), limit * 1.01);
  }
}

TEST(LoudnessCorrection, KeepsTheSoundInPlace) {
  // Silence, then a tone from sample 20000 on: the limiter's lookahead must not move it. The
  // oversampling's linear-phase filters ring a little before the sudden start.
  std::vector<int16_t> track = quietSound(4.0, -30.0);
  std::fill(track.begin(), track.begin() + 20000, int16_t{0});
  ASSERT_TRUE(correctLoudness(track.data(), static_cast<int64_t>(track.size())));
  EXPECT_LE(peakOf(track, 0, 19990), 8);
  EXPECT_GT(peakOf(track, 20000, 20010), 1000);
}

TEST(LoudnessCorrection, LeavesSilenceSilent) {
  std::vector<int16_t> track(3 * kSampleRate, 0);
  ASSERT_TRUE(correctLoudness(track.data(), static_cast<int64_t>(track.size())));
  EXPECT_EQ(peakOf(track), 0);
  EXPECT_EQ(loudnessOf(track), -70.0);
}

}  // namespace
