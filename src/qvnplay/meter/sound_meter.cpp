#include "qvnplay/meter/sound_meter.h"

#include <algorithm>
#include <cmath>

#include "encoder/movie_stream.h"
#include "media/audio_track.h"
#include "media/media_source.h"
#include "qvnplay/output/report_text.h"

namespace {

constexpr int64_t kPeriod = kSamplePeriodTStates;
constexpr int64_t kHalfPeriod = kPeriod / 2;
constexpr int64_t kBandHalfTStates = kBandHalfPeriods * kPeriod;
/// The low-pass: flat to the band's top, 60 dB down from kStopEdgeHz on; its cutoff halfway
/// between. Two frequencies of the stop band's edge add up to less than the sample rate, so
/// that the sums over the grid are the same wherever the grid lies.
constexpr double kStopEdgeHz = 7500.0;
constexpr double kBandAttenuationDb = 60.0;
constexpr double kCutoffShare = (kSoundBandHighHz + kStopEdgeHz) / 2.0 / kSampleRate;
/// Moments judged before the movie's first sample: the filters start where all is silent.
constexpr int64_t kLeadMoments = kBandHalfPeriods + 2;
/// The correlation's interpolation: a windowed sinc over this many delay steps either side.
constexpr int kLagInterpolationReach = kLagSteps - kMostSoundDelayTStates / kHalfPeriod;
constexpr double kLagInterpolationAttenuationDb = 120.0;
/// Steps already behind every moment to come are dropped from the front now and then.
constexpr size_t kStepsKeptBehind = 4096;
/// 16-bit samples in the 8-bit levels of the played sound.
constexpr double kWideLevel = 256.0;

/// The band-limited level of the held sound at T-state time (before the high-pass): every
/// step of level passes the low-pass's step response from its own T-state on.
double heldLevelAt(HeldSound& sound, const SoundBand& band, int64_t time) {
  const auto& times = sound.step_times;
  while (sound.first_step < times.size() &&
         time - times[sound.first_step] >= kBandHalfTStates) {
    sound.level_before += sound.step_sizes[sound.first_step];
    ++sound.first_step;
  }
  double level = sound.level_before;
  const float* response = band.step_response.data() + kBandHalfTStates;
  for (size_t k = sound.first_step; k < times.size(); ++k) {
    const int64_t since = time - times[k];
    if (since <= -kBandHalfTStates) break;
    level += sound.step_sizes[k] * response[since];
  }
  return level;
}

void dropStepsBehind(HeldSound& sound) {
  if (sound.first_step < kStepsKeptBehind) return;
  const auto first = static_cast<std::ptrdiff_t>(sound.first_step);
  sound.step_times.erase(sound.step_times.begin(), sound.step_times.begin() + first);
  sound.step_sizes.erase(sound.step_sizes.begin(), sound.step_sizes.begin() + first);
  sound.first_step = 0;
}

void addStep(HeldSound& sound, int64_t time, double level) {
  sound.step_times.push_back(time);
  sound.step_sizes.push_back(static_cast<float>(level - sound.last_level));
  sound.last_level = level;
}

double highPass(Biquad (&sections)[2], double x) {
  return runBiquad(sections[1], runBiquad(sections[0], x));
}

double sourceSample(const SourceSound& source, int64_t n) {
  const int64_t i = source.first + n;
  if (n < 0 || i < 0 || i >= source.count) return 0.0;
  return source.track.get()[i] / kWideLevel;
}

int recentIndex(int64_t half) {
  return static_cast<int>(((half % SourceSound::kRecentHalves) + SourceSound::kRecentHalves) %
                          SourceSound::kRecentHalves);
}

/// Band-limits the next source sample: its value on the grid and halfway after it.
void bandLimitNextSource(SourceSound& source, const SoundBand& band) {
  const int64_t n = source.next++;
  for (int phase = 0; phase < 2; ++phase) {
    const std::vector<double>& taps = band.taps[phase];
    double sum = 0.0;
    // Tap j weighs the sample j periods before the moment.
    for (size_t t = 0; t < taps.size(); ++t)
      sum += taps[t] * sourceSample(source, n - (static_cast<int64_t>(t) - kBandHalfPeriods));
    source.recent[recentIndex(2 * n + phase)] = highPass(source.high_pass[phase], sum);
  }
}

void judgeHeld(HeldSound& sound, const SoundBand& band, const SourceSound& source,
               int64_t moment, bool counted) {
  const double y = highPass(sound.high_pass, heldLevelAt(sound, band, moment * kPeriod));
  if (!counted) return;
  sound.power += y * y;
  // Delay step j: the source half a period later for every step.
  for (int j = -kLagSteps; j <= kLagSteps; ++j)
    sound.lags[j + kLagSteps] += y * source.recent[recentIndex(2 * moment - j)];
}

/// Judges the moments up to before end, as far as the steps are known (played_known and
/// even_known: T-states before which every step has been given).
void judgeMoments(SoundMeter& meter, int64_t played_known, int64_t even_known, int64_t end) {
  while (meter.next_moment < end) {
    const int64_t moment = meter.next_moment;
    const int64_t reach = moment * kPeriod + kBandHalfTStates;
    if (reach >= played_known || reach >= even_known) return;
    // The source reaches kLagSteps half periods beyond the moment.
    while (2 * meter.source.next <= 2 * moment + kLagSteps) bandLimitNextSource(meter.source, meter.band);
    const bool counted = moment >= 0;
    if (counted) {
      for (int j = -kLagSteps; j <= kLagSteps; ++j) {
        const double s = meter.source.recent[recentIndex(2 * moment - j)];
        meter.source.powers[j + kLagSteps] += s * s;
      }
    }
    judgeHeld(meter.played, meter.band, meter.source, moment, counted);
    judgeHeld(meter.even, meter.band, meter.source, moment, counted);
    ++meter.next_moment;
  }
}

/// A sum at any delay within the reach (in half periods), interpolated from the sums at
/// whole delay steps: as a function of the delay it is band-limited as the sounds are.
double sumAtDelay(const double (&sums)[kLagCount], double delay) {
  const double beta = kaiserBeta(kLagInterpolationAttenuationDb);
  const double reach = kLagInterpolationReach + 1.0;
  double sum = 0.0;
  for (int j = -kLagSteps; j <= kLagSteps; ++j)
    sum += sums[j + kLagSteps] * sincOf(delay - j) * kaiserWindow((delay - j) / reach, beta);
  return sum;
}

/// The part of the sound's power that the source, delayed and scaled at its best, accounts
/// for: c^2 / s^2.
double fittedPower(const HeldSound& sound, const SourceSound& source, double delay) {
  const double lag = sumAtDelay(sound.lags, delay);
  const double power = sumAtDelay(source.powers, delay);
  return power > 0.0 ? lag * lag / power : 0.0;
}

SoundFit fitSource(const HeldSound& sound, const SourceSound& source) {
  SoundFit fit;
  if (source.powers[kLagSteps] <= 0.0) return fit;
  fit.judged = true;
  // The delay that accounts for the most leaves the least error: first in whole T-states,
  // then to a hundredth of one around the best.
  const double most = static_cast<double>(kMostSoundDelayTStates) / kHalfPeriod;
  double best = 0.0;
  double best_fitted = fittedPower(sound, source, 0.0);
  for (int pass = 0; pass < 2; ++pass) {
    const double step = (pass == 0 ? 1.0 : 0.01) / kHalfPeriod;
    const double from = pass == 0 ? -most : std::max(-most, best - 1.0 / kHalfPeriod);
    const double to = pass == 0 ? most : std::min(most, best + 1.0 / kHalfPeriod);
    for (double d = from; d <= to + step / 2; d += step) {
      const double fitted = fittedPower(sound, source, d);
      if (fitted > best_fitted) {
        best_fitted = fitted;
        best = d;
      }
    }
  }
  fit.matched = sound.power > 0.0 && best_fitted > 0.0;
  if (!fit.matched) return fit;
  fit.delay_tstates = best * kHalfPeriod;
  fit.gain = sumAtDelay(sound.lags, best) / sumAtDelay(source.powers, best);
  const double error = sound.power - best_fitted;
  fit.snr_db = error > 0.0 ? 10.0 * std::log10(best_fitted / error) : INFINITY;
  return fit;
}

void appendFit(std::string& text, const char* name, const SoundFit& fit) {
  if (!fit.judged) {
    appendFormat(text, "%s: none (the source is silent)\n", name);
    return;
  }
  if (!fit.matched) {
    appendFormat(text, "%s: no match (the played sound has nothing in common with the source)\n",
                 name);
    return;
  }
  appendFormat(text, "%s: %.2f dB (gain %.4f, delay %+.1f T-states)\n", name, fit.snr_db,
               fit.gain, fit.delay_tstates);
}

}  // namespace

void buildSoundBand(SoundBand& band) {
  const double beta = kaiserBeta(kBandAttenuationDb);
  band.step_response = lowPassStepResponse(kCutoffShare, kBandHalfPeriods, beta, kPeriod);
  for (int phase = 0; phase < 2; ++phase)
    band.taps[phase] = lowPassTaps(kCutoffShare, kBandHalfPeriods, beta, 0.5 * phase);
}

bool startSoundMeter(SoundMeter& meter, int16_t* track, int64_t count, int64_t first,
                     std::string& error) {
  buildSoundBand(meter.band);
  meter.source.track.reset(track);
  meter.source.count = count;
  meter.source.first = first;
  meter.source.next = -kLeadMoments - kLagSteps;
  meter.next_moment = -kLeadMoments;
  for (int i = 0; i < 2; ++i) {
    const Biquad section = highPassSection(kSoundBandLowHz, kSampleRate, kButterworth4Q[i]);
    meter.played.high_pass[i] = section;
    meter.even.high_pass[i] = section;
    meter.source.high_pass[0][i] = section;
    meter.source.high_pass[1][i] = section;
  }
  return openLoudnessMeter(meter.loudness, error);
}

bool openSoundMeter(SoundMeter& meter, const ConversionSettings& settings, std::string& error) {
  MediaSource source;
  if (openMediaSource(settings.input_path, source, MediaKind::Audio, 1, false) != 0) {
    error = "the input video has no sound track that can be read";
    return false;
  }
  int64_t count = 0;
  int16_t* track = extractAudioTrack16(source, settings, &count);
  if (track == nullptr) {
    error = "cannot decode the sound track of the input video";
    return false;
  }
  return startSoundMeter(meter, track, count,
                         startSamplePosition(settings.start_frame, settings.frame_rate), error);
}

void hearSamples(SoundMeter& meter, const int64_t* times, const uint8_t* values, size_t count,
                 int64_t now) {
  for (size_t i = 0; i < count; ++i) {
    const double level = static_cast<double>(values[i]) - kSilenceSample;
    addStep(meter.played, times[i], level);
    addStep(meter.even, meter.values * kPeriod, level);
    ++meter.values;
  }
  measureLoudness(meter.loudness, values, count);
  // Every OUT to come starts at now or later; the even grid's next step is due at the next
  // sample's time.
  judgeMoments(meter, now, meter.values * kPeriod, meter.values);
  dropStepsBehind(meter.played);
  dropStepsBehind(meter.even);
}

void finishSound(SoundMeter& meter) {
  judgeMoments(meter, INT64_MAX, INT64_MAX, meter.values);
}

SoundFigures soundFigures(SoundMeter& meter) {
  SoundFigures figures;
  figures.samples = meter.values;
  figures.played = fitSource(meter.played, meter.source);
  figures.even = fitSource(meter.even, meter.source);
  figures.loudness = finishLoudness(meter.loudness);
  return figures;
}

std::string buildSoundReport(const SoundFigures& figures) {
  std::string text;
  appendFormat(text,
               "sound: %lld samples against the source's 16-bit track, both in 20 Hz to 7 kHz "
               "with gain and delay fitted\n",
               static_cast<long long>(figures.samples));
  appendFit(text, "sound SNR", figures.played);
  appendFit(text, "sound SNR on the even grid", figures.even);
  appendFormat(text, "loudness: %.2f LUFS integrated, true peak %.2f dBTP\n",
               figures.loudness.integrated_lufs, figures.loudness.true_peak_dbtp);
  return text;
}
