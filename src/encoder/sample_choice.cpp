#include "encoder/sample_choice.h"

#include <algorithm>
#include <cmath>

#include "media/band_filter.h"

namespace {

constexpr int kPeriod = kSamplePeriodTStates;
constexpr int64_t kPeriodHalves = 2 * kPeriod;
/// Room of the log: the samples of about a minute of stream between two choices.
constexpr int32_t kLogCapacity = 1 << 20;
/// A hold's value stands for the source at its middle; on the even grid the middle of the
/// hold of sample n lies half a period and the LD A,n after its due time.
constexpr int64_t kHoldMiddleDelayTStates = kSampleLeadTStates + kPeriod / 2;

/// The band's low-pass: flat to 7 kHz, 60 dB down from half the sample rate (a
/// Kaiser-windowed sinc reaching kLowPassReach periods either side).
constexpr int kLowPassReach = 34;
constexpr int64_t kLowPassReachTStates = int64_t{kLowPassReach} * kPeriod;
constexpr double kLowPassAttenuationDb = 60.0;
constexpr double kLowPassCutoff = (7000.0 + kSampleRate / 2.0) / 2.0 / kSampleRate;
/// The reading kernel: that low-pass after a short linear-phase filter that makes up the
/// hold's sin(x)/x up to kMakeUpTopHz.
constexpr int kMakeUpReach = 7;
constexpr double kMakeUpTopHz = 7250.0;
constexpr int kKernelReach = kLowPassReach + kMakeUpReach;
constexpr int64_t kKernelHalfTStates = kKernelReach * kPeriodHalves;
/// Samples taken on the even grid after the end of a piece of code: as far as the error of a
/// hold at its end reaches.
constexpr int kSamplesToCome = kLowPassReach + kKernelReach + 8;

/// The error feedback keeps the rounding error out of the band up to kShapedFromHz; above it
/// the error counts kOutOfBandWeight as much.
constexpr double kShapedFromHz = 7250.0;
constexpr double kOutOfBandWeight = 0.05;
/// A value clipped at the ends of the range would feed back more than rounding ever does.
constexpr double kMostFedBackError = 1.0;
constexpr int kLowestValue = 0;
constexpr int kHighestValue = 255;
constexpr double kWideLevel = 256.0;
/// What lies behind is dropped from the lists in steps of at least this many.
constexpr int64_t kDropStep = 4096;

/// Solves the n x n system a x = b in place by Gaussian elimination with partial pivoting.
void solveSystem(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int row = col + 1; row < n; ++row)
      if (std::abs(a[row * n + col]) > std::abs(a[pivot * n + col])) pivot = row;
    for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < n; ++row) {
      const double f = a[row * n + col] / a[col * n + col];
      for (int k = col; k < n; ++k) a[row * n + k] -= f * a[col * n + k];
      b[row] -= f * b[col];
    }
  }
  for (int row = n - 1; row >= 0; --row) {
    double sum = b[row];
    for (int k = row + 1; k < n; ++k) sum -= a[row * n + k] * b[k];
    b[row] = sum / a[row * n + row];
  }
}

/// The make-up taps p[-M..M] (symmetric, index j + M): the least-squares fit of
/// p0 + 2 sum p_j cos(2 pi f j) to 1 / sinc(f) over 0 to kMakeUpTopHz.
std::vector<double> makeUpTaps() {
  constexpr int n = kMakeUpReach + 1;
  constexpr int kGridPoints = 512;
  const double top = kMakeUpTopHz / kSampleRate;
  std::vector<double> a(n * n, 0.0);
  std::vector<double> b(n, 0.0);
  for (int g = 0; g < kGridPoints; ++g) {
    const double f = top * (g + 0.5) / kGridPoints;
    double basis[n];
    for (int j = 0; j < n; ++j)
      basis[j] = (j == 0 ? 1.0 : 2.0) * std::cos(2.0 * std::numbers::pi * f * j);
    const double wanted = 1.0 / sincOf(f);
    for (int r = 0; r < n; ++r) {
      b[r] += basis[r] * wanted;
      for (int c = 0; c < n; ++c) a[r * n + c] += basis[r] * basis[c];
    }
  }
  solveSystem(a, b, n);
  std::vector<double> taps(2 * kMakeUpReach + 1);
  for (int j = -kMakeUpReach; j <= kMakeUpReach; ++j) taps[j + kMakeUpReach] = b[std::abs(j)];
  return taps;
}

std::vector<float> readingKernel() {
  const std::vector<double> make_up = makeUpTaps();
  const double beta = kaiserBeta(kLowPassAttenuationDb);
  std::vector<float> kernel(2 * kKernelHalfTStates + 1, 0.0f);
  for (int64_t i = -kKernelHalfTStates; i <= kKernelHalfTStates; ++i) {
    const double u = static_cast<double>(i) / kPeriodHalves;
    double sum = 0.0;
    for (int j = -kMakeUpReach; j <= kMakeUpReach; ++j)
      sum += make_up[j + kMakeUpReach] * lowPassKernel(u - j, kLowPassCutoff, kLowPassReach, beta);
    kernel[static_cast<size_t>(i + kKernelHalfTStates)] = static_cast<float>(sum);
  }
  return kernel;
}

/// The feedback that minimises the rounding error's power weighted by band: the normal
/// equations of sum h_j rho(i - j) = rho(i), rho the weight's autocorrelation.
void designFeedback(double (&feedback)[kFeedbackTaps]) {
  const double edge = kShapedFromHz / kSampleRate;
  auto rho = [edge](int m) {
    if (m == 0) return edge + kOutOfBandWeight * (0.5 - edge);
    return (1.0 - kOutOfBandWeight) * std::sin(2.0 * std::numbers::pi * edge * m) /
           (2.0 * std::numbers::pi * m);
  };
  constexpr int n = kFeedbackTaps;
  std::vector<double> a(n * n);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) {
    b[i] = rho(i + 1);
    for (int j = 0; j < n; ++j) a[i * n + j] = rho(std::abs(i - j));
  }
  solveSystem(a, b, n);
  for (int i = 0; i < n; ++i) feedback[i] = b[i];
}

/// The source sample n periods after the one due at T-state 0, in 8-bit levels about 0.
double sourceLevel(const SampleChoice& choice, int64_t n) {
  const int64_t i = choice.first_sample + n;
  if (i < 0 || i >= choice.count) return 0.0;
  if (choice.wide != nullptr) return choice.wide[i] / kWideLevel;
  return static_cast<double>(choice.narrow[i]) - kSilenceSample;
}

/// Samples on the grid (level(n) at n periods) read through the kernel at half_time (in
/// half T-states).
template <typename Level>
double readThroughKernel(const std::vector<float>& kernel, int64_t half_time, Level level) {
  // Samples n with |half_time - n * kPeriodHalves| < kKernelHalfTStates; division truncates,
  // so one more on either side.
  const int64_t first = (half_time - kKernelHalfTStates) / kPeriodHalves - 1;
  const int64_t last = (half_time + kKernelHalfTStates) / kPeriodHalves + 1;
  double sum = 0.0;
  for (int64_t n = first; n <= last; ++n) {
    const int64_t offset = half_time - n * kPeriodHalves;
    if (offset <= -kKernelHalfTStates || offset >= kKernelHalfTStates) continue;
    sum += level(n) * kernel[static_cast<size_t>(offset + kKernelHalfTStates)];
  }
  return sum;
}

/// The middle of the hold from out to next_out, less the even grid's delay, in half T-states.
int64_t holdReading(int64_t out, int64_t next_out) {
  return out + next_out - 2 * kHoldMiddleDelayTStates;
}

size_t at(const HoldList& holds, int64_t k) { return static_cast<size_t>(k - holds.base); }
int64_t holdEnd(const HoldList& holds) {
  return holds.base + static_cast<int64_t>(holds.outs.size());
}

void appendHold(HoldList& holds, int64_t out, int32_t offset) {
  holds.outs.push_back(out);
  holds.offsets.push_back(offset);
  holds.first_values.push_back(0.0);
}

/// First values for every hold whose end is known.
void valueHolds(SampleChoice& choice) {
  HoldList& h = choice.holds;
  for (; choice.first_valued + 1 < holdEnd(h); ++choice.first_valued) {
    const size_t k = at(h, choice.first_valued);
    h.first_values[k] = firstHoldValue(choice, h.outs[k], h.outs[k + 1]) - kSilenceSample;
  }
}

/// The first values' held sound, band-limited, at T-state time: every step of level passes
/// the low-pass's step response from its own T-state on. Needs the holds from before
/// time - reach to after time + reach.
double heldFirstValuesAt(const SampleChoice& choice, int64_t time) {
  const HoldList& h = choice.holds;
  const float* response = choice.step_response.data() + kLowPassReachTStates;
  // The last hold that starts by time - reach holds its level over the whole reach before.
  int64_t k = std::max<int64_t>(h.base, choice.first_valued - 1);
  while (k > h.base && h.outs[at(h, k)] > time - kLowPassReachTStates) --k;
  const bool before_all = h.outs[at(h, k)] > time - kLowPassReachTStates;
  double level = before_all ? 0.0 : h.first_values[at(h, k)];
  double previous = level;
  for (int64_t j = before_all ? k : k + 1; j < choice.first_valued; ++j) {
    const int64_t since = time - h.outs[at(h, j)];
    if (since <= -kLowPassReachTStates) break;
    const double value = h.first_values[at(h, j)];
    level += (value - previous) * response[since];
    previous = value;
  }
  return level;
}

/// The errors of the first values on the grid, as far as their held sound is known.
void measureErrors(SampleChoice& choice) {
  const HoldList& h = choice.holds;
  if (choice.first_valued <= h.base) return;
  // The held sound is settled up to the start of the first hold without a value.
  const int64_t settled = choice.first_valued < holdEnd(h) ? h.outs[at(h, choice.first_valued)]
                                                          : h.outs.back();
  for (;;) {
    const int64_t n = choice.error_base + static_cast<int64_t>(choice.errors.size());
    const int64_t time = n * kPeriod + kHoldMiddleDelayTStates;
    if (time + kLowPassReachTStates > settled) return;
    double source = 0.0;
    for (int j = -kLowPassReach; j <= kLowPassReach; ++j)
      source += choice.taps[static_cast<size_t>(j + kLowPassReach)] * sourceLevel(choice, n - j);
    choice.errors.push_back(heldFirstValuesAt(choice, time) - source);
  }
}

double gridError(const SampleChoice& choice, int64_t n) {
  const int64_t i = n - choice.error_base;
  if (i < 0 || i >= static_cast<int64_t>(choice.errors.size())) return 0.0;
  return choice.errors[static_cast<size_t>(i)];
}

/// Rounds a hold's value with the error feedback and writes it.
void writeValue(SampleChoice& choice, uint8_t* frame_bytes, int32_t offset, double wanted,
                double length) {
  double fed_back = 0.0;
  for (int j = 0; j < kFeedbackTaps; ++j) fed_back += choice.feedback[j] * choice.rounding[j];
  const double aim = kSilenceSample + wanted - fed_back / length;
  const int value = std::clamp(static_cast<int>(std::lround(aim)), kLowestValue, kHighestValue);
  const double error = std::clamp(value - aim, -kMostFedBackError, kMostFedBackError) * length;
  for (int j = kFeedbackTaps - 1; j > 0; --j) choice.rounding[j] = choice.rounding[j - 1];
  choice.rounding[0] = error;
  frame_bytes[offset] = static_cast<uint8_t>(value);
}

/// Decides the real holds whose errors around them are measured.
void decideHolds(SampleChoice& choice, uint8_t* frame_bytes) {
  const HoldList& h = choice.holds;
  const int64_t measured_end = choice.error_base + static_cast<int64_t>(choice.errors.size());
  for (; choice.decided < choice.real && choice.decided < choice.first_valued; ++choice.decided) {
    const size_t k = at(h, choice.decided);
    const int64_t reading = holdReading(h.outs[k], h.outs[k + 1]);
    if ((reading + kKernelHalfTStates) / kPeriodHalves + 1 >= measured_end) return;
    const double correction = readThroughKernel(choice.kernel, reading,
                                                [&choice](int64_t n) { return gridError(choice, n); });
    const double length = static_cast<double>(std::max<int64_t>(h.outs[k + 1] - h.outs[k], 1)) / kPeriod;
    writeValue(choice, frame_bytes, h.offsets[k], h.first_values[k] - correction, length);
  }
}

/// Drops the holds and errors that no choice to come reaches.
void dropWhatIsBehind(SampleChoice& choice) {
  HoldList& h = choice.holds;
  if (choice.decided >= holdEnd(h)) return;
  const int64_t reading = holdReading(h.outs[at(h, choice.decided)], h.outs[at(h, choice.decided)]);
  const int64_t oldest_time = reading / 2 - 2 * kKernelHalfTStates - kLowPassReachTStates;
  int64_t holds_behind = 0;
  while (holds_behind + 1 < static_cast<int64_t>(h.outs.size()) &&
         h.outs[static_cast<size_t>(holds_behind + 1)] < oldest_time &&
         h.base + holds_behind + 1 < choice.decided)
    ++holds_behind;
  if (holds_behind >= kDropStep) {
    const auto drop = static_cast<std::ptrdiff_t>(holds_behind);
    h.outs.erase(h.outs.begin(), h.outs.begin() + drop);
    h.offsets.erase(h.offsets.begin(), h.offsets.begin() + drop);
    h.first_values.erase(h.first_values.begin(), h.first_values.begin() + drop);
    h.base += holds_behind;
  }
  const int64_t errors_behind = oldest_time / kPeriod - choice.error_base;
  if (errors_behind >= kDropStep) {
    choice.errors.erase(choice.errors.begin(),
                        choice.errors.begin() + static_cast<std::ptrdiff_t>(errors_behind));
    choice.error_base += errors_behind;
  }
}

void takeLog(SampleChoice& choice) {
  SampleLog& log = choice.log;
  for (int32_t i = 0; i < log.count; ++i) appendHold(choice.holds, log.times[i], log.offsets[i]);
  choice.real += log.count;
  log.count = 0;
}

void runChoice(SampleChoice& choice, uint8_t* frame_bytes) {
  valueHolds(choice);
  measureErrors(choice);
  decideHolds(choice, frame_bytes);
  dropWhatIsBehind(choice);
}

/// Decides every real hold, with the samples after next_out taken on the even grid; those
/// and what was measured with them are forgotten afterwards.
void decideAll(SampleChoice& choice, uint8_t* frame_bytes, int64_t next_out) {
  if (choice.real == choice.holds.base + 0 && choice.holds.outs.empty()) return;
  for (int j = 0; j < kSamplesToCome; ++j) appendHold(choice.holds, next_out + j * kPeriod, -1);
  runChoice(choice, frame_bytes);
  HoldList& h = choice.holds;
  const size_t real = at(h, choice.real);
  h.outs.resize(real);
  h.offsets.resize(real);
  h.first_values.resize(real);
  choice.first_valued = std::min(choice.first_valued, choice.real);
  // Errors whose reach went beyond next_out depended on the samples taken on the grid.
  const int64_t kept = (next_out - kLowPassReachTStates - kHoldMiddleDelayTStates) / kPeriod -
                       choice.error_base;
  if (kept < static_cast<int64_t>(choice.errors.size()))
    choice.errors.resize(static_cast<size_t>(std::max<int64_t>(kept, 0)));
}

/// Samples lost from a full log keep their values; what follows them starts afresh.
void startAfterLostSamples(SampleChoice& choice, uint8_t* frame_bytes) {
  SampleLog& log = choice.log;
  const int64_t next_out = choice.holds.outs.empty() ? 0 : choice.holds.outs.back() + kPeriod;
  decideAll(choice, frame_bytes, next_out);
  const int64_t next = choice.real + log.lost;
  choice.holds = HoldList{};
  choice.holds.base = next;
  choice.real = choice.first_valued = choice.decided = next;
  choice.errors.clear();
  choice.error_base = (next_out + kHoldMiddleDelayTStates) / kPeriod;
  std::fill(std::begin(choice.rounding), std::end(choice.rounding), 0.0);
  log.lost = 0;
}

}  // namespace

double firstHoldValue(const SampleChoice& choice, int64_t out, int64_t next_out) {
  return kSilenceSample + readThroughKernel(choice.kernel, holdReading(out, next_out),
                                            [&choice](int64_t n) { return sourceLevel(choice, n); });
}

void startSampleChoice(SampleChoice& choice, const SampleBuffer& samples, StreamPacker& packer) {
  choice.wide = samples.wide_samples;
  choice.narrow = samples.samples;
  choice.count = samples.count;
  choice.first_sample = packer.sample_pos;
  choice.kernel = readingKernel();
  const double beta = kaiserBeta(kLowPassAttenuationDb);
  choice.step_response = lowPassStepResponse(kLowPassCutoff, kLowPassReach, beta, kPeriod);
  choice.taps = lowPassTaps(kLowPassCutoff, kLowPassReach, beta, 0.0);
  designFeedback(choice.feedback);
  // The errors start where the first holds' sound does not reach yet.
  choice.error_base = -(kKernelReach + 2);
  // Touched only as far as the log fills.
  choice.log_times = std::make_unique_for_overwrite<int64_t[]>(kLogCapacity);
  choice.log_offsets = std::make_unique_for_overwrite<int32_t[]>(kLogCapacity);
  choice.log = SampleLog{choice.log_times.get(), choice.log_offsets.get(), 0, kLogCapacity, 0};
  packer.sample_log = &choice.log;
}

void chooseHeldSamples(SampleChoice& choice, uint8_t* frame_bytes) {
  takeLog(choice);
  if (choice.log.lost > 0) {
    startAfterLostSamples(choice, frame_bytes);
    return;
  }
  runChoice(choice, frame_bytes);
}

void chooseAllSamples(SampleChoice& choice, uint8_t* frame_bytes, int64_t next_out) {
  chooseHeldSamples(choice, frame_bytes);
  decideAll(choice, frame_bytes, next_out);
}
