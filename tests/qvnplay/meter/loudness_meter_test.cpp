#include "qvnplay/meter/loudness_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

/// Measures a sine of the given amplitude (in levels about 128), frequency and phase, seconds
/// long, rounded to the port's levels. It fades in over its first tenth of a second: a sudden
/// start would overshoot between the samples.
LoudnessFigures measureSine(double amplitude, double hz, double seconds, double phase = 0.0) {
  LoudnessMeter meter;
  std::string error;
  EXPECT_TRUE(openLoudnessMeter(meter, error)) << error;
  const int count = static_cast<int>(seconds * 15699);
  std::vector<uint8_t> values(count);
  for (int n = 0; n < count; ++n)
    values[n] = static_cast<uint8_t>(
        std::lround(128.0 + amplitude * std::min(1.0, n / 1570.0) * std::sin(2.0 * std::numbers::pi * hz * n / 15699.0 + phase)));
  // In pieces of a field, as the player gives them.
  for (int i = 0; i < count; i += 262)
    measureLoudness(meter, values.data() + i, static_cast<size_t>(std::min(262, count - i)));
  return finishLoudness(meter);
}

TEST(LoudnessMeter, ReadsSinesAsBroadcastersDo) {
  // A 997 Hz sine at full scale reads -3.01 LUFS; 64 levels of 128 are 6.02 dB below. The
  // rounding to whole levels moves the peak of the quietest by up to 0.3 dB.
  const struct Case {
    double amplitude;
    double lufs;
    double peak_dbtp;
    double peak_tolerance;
  } kCases[] = {
      {64.0, -9.03, -6.02, 0.2},
      {12.8, -23.01, -20.0, 0.5},
      {127.0, -3.08, -0.07, 0.2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.amplitude);
    const LoudnessFigures f = measureSine(c.amplitude, 997.0, 5.0);
    EXPECT_NEAR(f.integrated_lufs, c.lufs, 0.1);
    EXPECT_NEAR(f.true_peak_dbtp, c.peak_dbtp, c.peak_tolerance);
  }
}

TEST(LoudnessMeter, TheTruePeakLiesBetweenTheSamples) {
  // At a quarter of the sample rate, a eighth of a turn off, every sample lies 3 dB below the
  // crests.
  const LoudnessFigures f = measureSine(100.0, 15699.0 / 4.0, 3.0, std::numbers::pi / 4.0);
  EXPECT_NEAR(f.true_peak_dbtp, 20.0 * std::log10(100.0 / 128.0), 0.5);
}

}  // namespace
