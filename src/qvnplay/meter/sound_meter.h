// The sound as the PCM port plays it, judged against the sound track that the converter
// decodes from the input.
//
// The port holds each value from its OUT until the next OUT. That held sound and the
// converter's 16-bit track (its samples before the 8-bit conversion, sample n of the movie due
// at 228 * n T-states) are both band-limited to 20 Hz - 7 kHz and sampled on the grid of
// 228 T-states; the gain and a delay of at most one sample period that bring the source
// closest to the played sound are fitted by least squares, and what is left is the error:
//
//   SNR = 10 log10(|g s_d|^2 / |p - g s_d|^2)
//
// with p the played sound, s_d the source delayed by d, g the gain. The same figure for the
// movie's values held on the even grid (the k-th from 228 * k on) tells what the real send
// times cost.
//
// The band: a linear-phase low-pass (a Kaiser-windowed sinc, flat to 7 kHz, 60 dB down from
// 7.5 kHz on), then a fourth-order Butterworth high-pass at 20 Hz,
// the same filters for both sounds. The played sound is filtered as the continuous signal
// that it is: each step of the port's level enters with the low-pass's step response at its
// exact T-state, so no rendering grid comes between. The source is filtered at 228 T-states
// and, for the delay fit, also halfway between; the fit's correlation between the two grids
// is band-limited and interpolated (a Kaiser-windowed sinc) to any delay.
//
// Everything runs as the movie plays: the meter holds the steps of the last few milliseconds
// and its sums, whatever the movie's length; the source's 16-bit track is held whole, two
// bytes per sample.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/band_filter.h"
#include "qvnplay/meter/loudness_meter.h"
#include "setup/settings.h"

/// The band in which the sound is judged.
constexpr double kSoundBandLowHz = 20.0;
constexpr double kSoundBandHighHz = 7000.0;
/// The longest delay that the fit gives the source, either way: one sample period.
constexpr int kMostSoundDelayTStates = 228;
/// The low-pass reaches this many sample periods to either side of a moment.
constexpr int kBandHalfPeriods = 57;
/// Correlations are summed at delays of half a sample period, from -kLagSteps to kLagSteps:
/// the two that reach one sample period and the interpolation's reach beyond them.
constexpr int kLagSteps = 10;
constexpr int kLagCount = 2 * kLagSteps + 1;

/// The band's low-pass: its step response at every T-state over its reach, and its taps for
/// a sound sampled at 228 T-states, read on the grid and halfway between.
struct SoundBand {
  std::vector<float> step_response;
  std::vector<double> taps[2];
};

/// A sound as the port holds it: a step of level at every OUT.
struct HeldSound {
  /// The steps that still reach moments to come: their T-states and sizes (in 8-bit levels).
  std::vector<int64_t> step_times;
  std::vector<float> step_sizes;
  size_t first_step = 0;
  /// The level before first_step's step, and after the last step given.
  double level_before = 0.0;
  double last_level = 0.0;
  Biquad high_pass[2];
  /// Sums over the judged moments: of the band-limited sound squared, and of its product with
  /// the source at every delay step.
  double power = 0.0;
  double lags[kLagCount] = {};
};

struct TrackFree {
  void operator()(int16_t* track) const { std::free(track); }
};

/// The converter's 16-bit track from the movie's first sample on, band-limited.
struct SourceSound {
  std::unique_ptr<int16_t, TrackFree> track;
  int64_t count = 0;
  /// Index in the track of the movie's first sample.
  int64_t first = 0;
  Biquad high_pass[2][2];
  /// The band-limited source at half sample periods (2n on the grid, 2n + 1 halfway after
  /// it), the latest kRecentHalves of them.
  static constexpr int kRecentHalves = 64;
  double recent[kRecentHalves] = {};
  /// The next sample to band-limit.
  int64_t next = 0;
  /// The band-limited source squared, summed over the judged moments at every delay step.
  double powers[kLagCount] = {};
};

struct SoundMeter {
  SoundBand band;
  SourceSound source;
  /// The sound as sent, and the same values on the even grid.
  HeldSound played;
  HeldSound even;
  /// Values sent so far.
  int64_t values = 0;
  /// The next moment (sample period) to judge; the filters start before the movie, where
  /// everything is silent.
  int64_t next_moment = 0;
  LoudnessMeter loudness;
};

/// A fit of the source to one sound.
struct SoundFit {
  /// False when the source is silent over the movie: there is nothing to compare.
  bool judged = false;
  /// False when the played sound and the source have nothing in common: the played sound
  /// has no power in the band (a silent movie), or its correlation with the source is zero at
  /// every delay. No gain or SNR says anything then.
  bool matched = false;
  double snr_db = 0.0;
  double gain = 0.0;
  /// T-states by which the source is delayed to fit (positive: the sound comes later).
  double delay_tstates = 0.0;
};

struct SoundFigures {
  int64_t samples = 0;
  SoundFit played;
  SoundFit even;
  LoudnessFigures loudness;
};

/// Sets up the band's filters. Part of openSoundMeter; the tests use it alone.
void buildSoundBand(SoundBand& band);

/// Starts the meter with the source track (count 16-bit samples, taken over), the movie's
/// first sample being track[first]. False with a message in error when the loudness filter
/// cannot be set up.
bool startSoundMeter(SoundMeter& meter, int16_t* track, int64_t count, int64_t first,
                     std::string& error);

/// Reads the input's sound track as the converter does (settings: the input, its frame
/// rate and start frame as the converter would set them) and starts the meter. False with a
/// message in error when the input has no sound that can be read.
bool openSoundMeter(SoundMeter& meter, const ConversionSettings& settings, std::string& error);

/// Hears the next count values that the port received, sent at the T-states given; now is
/// the player's clock, past every OUT so far: what it has played up to there is judged.
void hearSamples(SoundMeter& meter, const int64_t* times, const uint8_t* values, size_t count,
                 int64_t now);

/// Judges the rest once the movie is over.
void finishSound(SoundMeter& meter);

SoundFigures soundFigures(SoundMeter& meter);

/// The figures as the report's lines.
std::string buildSoundReport(const SoundFigures& figures);
