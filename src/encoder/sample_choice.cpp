#include "encoder/sample_choice.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "media/band_filter.h"

namespace {

constexpr int kPeriod = kSamplePeriodTStates;
constexpr int kPeriodHalves = 2 * kPeriod;
/// Room of the log: the samples of about a minute of stream between two choices.
constexpr int32_t kLogCapacity = 1 << 20;
/// The log is taken in pieces of this many samples, so that what is in the lists stays short.
constexpr int32_t kLogPiece = 4096;

/// The band's low-pass.
constexpr int kLowPassReach = kChoiceBandReach;
constexpr int kLowPassReachTStates = kLowPassReach * kPeriod;
constexpr double kLowPassAttenuationDb = kChoiceBandAttenuationDb;
constexpr double kLowPassCutoff = kChoiceBandCutoff;
/// The reading kernel: that low-pass after a short linear-phase filter that makes up the
/// hold's sin(x)/x up to kMakeUpTopHz.
constexpr int kMakeUpReach = 7;
constexpr double kMakeUpTopHz = 7250.0;
constexpr int kKernelReach = kLowPassReach + kMakeUpReach;
constexpr int kKernelHalfTStates = kKernelReach * kPeriodHalves;
/// Samples taken on the even grid after the end of a piece of code: as far as the error of a
/// hold at its end reaches. Their first values suit their even holds, and they pass the
/// corrections unchanged.
constexpr int kSamplesToCome = kLowPassReach + kKernelReach + 8;

constexpr int roundUpToLanes(int n) { return (n + kRowLanes - 1) / kRowLanes * kRowLanes; }
/// A reading at 456 M + p half T-states weighs the grid samples M - kReadingBefore to
/// M + kReadingBefore + 1: the kernel reaches kKernelHalfTStates either way (and is zero
/// there).
constexpr int kReadingBefore = kKernelReach - 1;
constexpr int kReadingWeights = 2 * kKernelReach;
constexpr int kReadingRow = roundUpToLanes(kReadingWeights);
static_assert(kReadingRow == kReadingRowFloats);
/// A step at 228 m + r T-states after the grid's delay reaches the grid points
/// m - kStepBefore to m + kLowPassReach: the step response less the step itself is zero
/// from kLowPassReachTStates on, either way.
constexpr int kStepBefore = kLowPassReach - 1;
constexpr int kStepShares = kStepBefore + 1 + kLowPassReach;
constexpr int kStepRow = roundUpToLanes(kStepShares);
static_assert(kStepRow == kStepRowFloats);
/// The band-limited source at grid point n weighs the source samples n - reach to n + reach.
constexpr int kSourceTaps = 2 * kLowPassReach + 1;
constexpr int kSourceRow = roundUpToLanes(kSourceTaps);
static_assert(kSourceRow == kSourceRowFloats);

/// The holds' rings: room for a piece of the log, what lies behind the choices and the
/// samples to come, many times over.
constexpr int64_t kHoldRoom = 1 << 14;
static_assert(kHoldRoom >= 2 * (kLogPiece + kSamplesToCome + 4 * kKernelReach));
/// The grid grows by at least this many points at a time.
constexpr int64_t kGridStep = 256;
/// The grid's room at the start; what lies behind is dropped when it runs out. A piece of the
/// log, and all that the choices still read behind it, fit many times over.
constexpr int64_t kGridRoom = 1 << 14;
static_assert(kGridRoom >= 2 * (kLogPiece + 4 * kSamplesToCome + kGridStep));
/// Grid points kept before the first one that a choice to come reads.
constexpr int64_t kGridMargin = kRowLanes;

/// The error feedback keeps the rounding error out of the band up to kShapedFromHz; above it
/// the error counts kOutOfBandWeight as much.
constexpr double kShapedFromHz = 7250.0;
constexpr double kOutOfBandWeight = 0.05;
/// A value clipped at the ends of the range would feed back more than rounding ever does.
constexpr double kMostFedBackError = 1.0;
constexpr int kLowestValue = 0;
constexpr int kHighestValue = 255;
constexpr float kWideLevel = 256.0f;

}  // namespace

struct SampleChoiceTables {
  /// The reading kernel by the place of the reading between two grid points: row p weighs
  /// the grid samples M - kReadingBefore on for a reading at 456 M + p half T-states.
  alignas(32) float reading[kPeriodHalves][kReadingRow];
  /// The band's step response less the step, by the place of the step between two grid
  /// points: row r holds its values at the grid points m - kStepBefore on for a step at
  /// 228 m + r T-states after the grid's delay.
  alignas(32) float steps[kPeriod][kStepRow];
  /// The low-pass's taps for the source samples n - reach on, for grid point n.
  alignas(32) float source_taps[kSourceRow];
  double feedback[kFeedbackTaps];
};

namespace {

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


/// The reading kernel at every half T-state from 0 to its reach (it is symmetric): the
/// low-pass at every half T-state, then the make-up taps over it.
std::vector<double> readingKernelHalves() {
  const double beta = kaiserBeta(kLowPassAttenuationDb);
  constexpr int kLowPassHalves = kLowPassReach * kPeriodHalves;
  std::vector<double> low_pass(kLowPassHalves + 1);
  for (int i = 0; i <= kLowPassHalves; ++i)
    low_pass[static_cast<size_t>(i)] = lowPassKernel(static_cast<double>(i) / kPeriodHalves,
                                                     kLowPassCutoff, kLowPassReach, beta);
  const std::vector<double> make_up = makeUpTaps();
  std::vector<double> kernel(kKernelHalfTStates + 1, 0.0);
  for (int i = 0; i <= kKernelHalfTStates; ++i) {
    double sum = 0.0;
    for (int j = -kMakeUpReach; j <= kMakeUpReach; ++j) {
      const int at = std::abs(i - j * kPeriodHalves);
      if (at < kLowPassHalves)
        sum += make_up[static_cast<size_t>(j + kMakeUpReach)] * low_pass[static_cast<size_t>(at)];
    }
    kernel[static_cast<size_t>(i)] = sum;
  }
  return kernel;
}

void fillReadingRows(SampleChoiceTables& tables) {
  const std::vector<double> kernel = readingKernelHalves();
  for (int p = 0; p < kPeriodHalves; ++p) {
    float* row = tables.reading[p];
    for (int c = 0; c < kReadingRow; ++c) {
      const int offset = std::abs(kPeriodHalves * (kReadingBefore - c) + p);
      row[c] = c < kReadingWeights && offset < kKernelHalfTStates
                   ? static_cast<float>(kernel[static_cast<size_t>(offset)])
                   : 0.0f;
    }
  }
}

void fillStepRows(SampleChoiceTables& tables) {
  const double beta = kaiserBeta(kLowPassAttenuationDb);
  const std::vector<float> response =
      lowPassStepResponse(kLowPassCutoff, kLowPassReach, beta, kPeriod);
  for (int r = 0; r < kPeriod; ++r) {
    for (int c = 0; c < kStepRow; ++c) {
      // The grid point c - kStepBefore periods after the step's period, since the step.
      const int since = kPeriod * (c - kStepBefore) - r;
      float share = since >= kLowPassReachTStates ? 1.0f
                    : since <= -kLowPassReachTStates
                        ? 0.0f
                        : response[static_cast<size_t>(since + kLowPassReachTStates)];
      if (since >= 0) share -= 1.0f;
      tables.steps[r][c] = c < kStepShares ? share : 0.0f;
    }
  }
}

std::unique_ptr<SampleChoiceTables> makeSampleChoiceTables() {
  auto tables = std::make_unique<SampleChoiceTables>();
  fillReadingRows(*tables);
  fillStepRows(*tables);
  const std::vector<double> taps =
      lowPassTaps(kLowPassCutoff, kLowPassReach, kaiserBeta(kLowPassAttenuationDb), 0.0);
  // Tap reach + j weighs the sample j periods before: the row runs the other way.
  for (int c = 0; c < kSourceRow; ++c)
    tables->source_taps[c] =
        c < kSourceTaps ? static_cast<float>(taps[static_cast<size_t>(kSourceTaps - 1 - c)]) : 0.0f;
  designFeedback(tables->feedback);
  return tables;
}

const SampleChoiceTables& sampleChoiceTables() {
  static const std::unique_ptr<SampleChoiceTables> tables = makeSampleChoiceTables();
  return *tables;
}

/// The whole periods in t (rounded down), for the times of a stream: a stream starts at
/// T-state 0, and the times worked out from it lie at most a few periods before.
constexpr int64_t kTimeBias = int64_t{kPeriodHalves} << 32;
template <int64_t period>
int64_t wholePeriods(int64_t t) {
  static_assert(kTimeBias % period == 0);
  return static_cast<int64_t>(static_cast<uint64_t>(t + kTimeBias) / period) - kTimeBias / period;
}

HoldReading holdReading(int64_t out, int64_t next_out) {
  // The middle of the hold less the even grid's delay, in half T-states.
  const int64_t half_time = out + next_out - 2 * kHoldMiddleDelayTStates;
  const int64_t m = wholePeriods<kPeriodHalves>(half_time);
  return {m - kReadingBefore, static_cast<int32_t>(half_time - m * kPeriodHalves)};
}

/// The source sample n periods after the one due at T-state 0, in 8-bit levels about 0.
float sourceLevel(const SampleChoice& choice, int64_t n) {
  const int64_t i = choice.first_sample + n;
  const SampleBuffer& track = choice.track;
  if (i < 0 || i >= track.count) return 0.0f;
  if (track.wide_samples != nullptr) {
    // The run keeps the 16-bit samples that the choices to come can read.
    assert(i >= track.wide_base && i < track.wide_end);
    if (i < track.wide_base || i >= track.wide_end) return 0.0f;
    return static_cast<float>(track.wide_samples[i - track.wide_base]) / kWideLevel;
  }
  return static_cast<float>(static_cast<int>(track.samples[i]) - kSilenceSample);
}

size_t ringAt(int64_t k) { return static_cast<size_t>(k & (kHoldRoom - 1)); }
int64_t holdOut(const SampleChoice& choice, int64_t k) { return choice.outs[ringAt(k)]; }

void appendHold(SampleChoice& choice, int64_t out, int32_t offset) {
  const size_t at = ringAt(choice.end++);
  choice.outs[at] = out;
  choice.offsets[at] = offset;
}

/// The first grid point that a choice to come reads: the source for the grid points still
/// to measure, the errors for the holds still to correct or decide, and what is kept to be
/// put back.
int64_t firstGridPointNeeded(const SampleChoice& choice) {
  int64_t first = std::min(choice.stages[0].done.measured_end - kLowPassReach, choice.kept_from);
  for (const HoldStage& stage : choice.stages) first = std::min(first, stage.done.measured_end);
  // A hold ends after it starts: its reading lies at least as late as if it had no length.
  if (choice.decided < choice.end) {
    const int64_t out = holdOut(choice, choice.decided);
    first = std::min(first, holdReading(out, out).first);
  }
  return first - kGridMargin;
}

/// Drops the grid points that no choice to come reads.
void dropGridBehind(SampleChoice& choice) {
  const int64_t first = std::max(firstGridPointNeeded(choice), choice.grid_base);
  const auto kept = static_cast<size_t>(choice.grid_end - first);
  const int64_t from = first - choice.grid_base;
  auto moveDown = [kept, from](std::unique_ptr<float[]>& grid) {
    std::memmove(grid.get(), grid.get() + from, kept * sizeof(float));
  };
  moveDown(choice.levels);
  moveDown(choice.band_source);
  for (HoldStage& stage : choice.stages) moveDown(stage.sound);
  choice.grid_base = first;
}

/// Makes room in the grid up to the point before end: drops what lies behind and, should the
/// rest still not fit, enlarges the grid.
void makeGridRoom(SampleChoice& choice, int64_t end) {
  dropGridBehind(choice);
  if (end - choice.grid_base <= choice.grid_room) return;
  const int64_t room = std::max(2 * choice.grid_room, end - choice.grid_base);
  const int64_t kept = choice.grid_end - choice.grid_base;
  auto enlarge = [room, kept](std::unique_ptr<float[]>& grid) {
    auto larger = std::make_unique<float[]>(static_cast<size_t>(room));
    std::copy(grid.get(), grid.get() + kept, larger.get());
    grid = std::move(larger);
  };
  enlarge(choice.levels);
  enlarge(choice.band_source);
  for (HoldStage& stage : choice.stages) enlarge(stage.sound);
  choice.grid_room = room;
}

/// Makes the grid reach the point before end, and some way beyond: the source levels, and no
/// sound yet.
void extendGrid(SampleChoice& choice, int64_t end) {
  if (end <= choice.grid_end) return;
  end += kGridStep;
  if (end - choice.grid_base > choice.grid_room) makeGridRoom(choice, end);
  float* levels = choice.levels.get() - choice.grid_base;
  for (int64_t n = choice.grid_end; n < end; ++n) levels[n] = sourceLevel(choice, n);
  for (HoldStage& stage : choice.stages)
    std::fill(stage.sound.get() + (choice.grid_end - choice.grid_base),
              stage.sound.get() + (end - choice.grid_base), 0.0f);
  choice.grid_end = end;
}

/// Starts the grid at first with the errors before it taken as zero.
void startGridAt(SampleChoice& choice, int64_t first) {
  choice.grid_base = choice.grid_end = first - kReadingRow;
  for (HoldStage& stage : choice.stages) stage.done.measured_end = first;
  extendGrid(choice, first);
}

/// The first hold of the run, or of a fresh start after lost samples: where its readings
/// begin beyond the grid, the grid starts there (no choice reads the errors before it).
void startGridAtHold(SampleChoice& choice, int64_t out) {
  const int64_t first = holdReading(out, out).first;
  if (first - kGridMargin > choice.grid_end) startGridAt(choice, first);
}

/// Hold k's value of a stage, and its step from the hold before into the stage's held sound:
/// the step response's shares at the grid points around it.
void setHoldValue(SampleChoice& choice, HoldStage& stage, int64_t k, float value) {
  const int64_t step_time = holdOut(choice, k) - kHoldMiddleDelayTStates;
  const int64_t step_period = wholePeriods<kPeriod>(step_time);
  const int64_t first_share = step_period - kStepBefore;
  extendGrid(choice, first_share + kStepRow);
  const float before = k > choice.segment_start ? stage.values[ringAt(k - 1)] : 0.0f;
  stage.values[ringAt(k)] = value;
  const float* shares = choice.tables->steps[step_time - step_period * kPeriod];
  float* sound = stage.sound.get() - choice.grid_base;
  if (first_share >= stage.done.measured_end) [[likely]] {
    choice.arithmetic->add_step(sound + first_share, shares, value - before);
    return;
  }
  // Only where the choice starts afresh, after samples lost from a full log: the errors
  // taken as zero before the start stay so.
  for (int c = 0; c < kStepShares; ++c)
    if (first_share + c >= stage.done.measured_end)
      sound[first_share + c] += (value - before) * shares[c];
}

/// First values for every hold whose end is known.
void valueHolds(SampleChoice& choice) {
  const SampleChoiceTables& tables = *choice.tables;
  HoldStage& stage = choice.stages[0];
  for (; stage.done.valued + 1 < choice.end; ++stage.done.valued) {
    const int64_t k = stage.done.valued;
    const int64_t out = holdOut(choice, k);
    if (k == choice.segment_start) startGridAtHold(choice, out);
    const HoldReading reading = holdReading(out, holdOut(choice, k + 1));
    choice.readings[ringAt(k)] = reading;
    extendGrid(choice, reading.first + kReadingRow);
    const float value = choice.arithmetic->reading_product(
        tables.reading[reading.phase], choice.levels.get() + (reading.first - choice.grid_base));
    setHoldValue(choice, stage, k, value);
  }
}

/// The correction of a value of hold k by a stage's error, read as its first value was; false
/// while that error is not measured.
bool correctValue(SampleChoice& choice, const HoldStage& stage, int64_t k, float& value) {
  const HoldReading reading = choice.readings[ringAt(k)];
  if (reading.first + kReadingWeights > stage.done.measured_end) return false;
  extendGrid(choice, reading.first + kReadingRow);
  const float* errors = stage.sound.get() + (reading.first - choice.grid_base);
  value -= choice.arithmetic->reading_product(choice.tables->reading[reading.phase], errors);
  return true;
}

/// The values of stage s for every hold whose error in the stage before is measured; the
/// holds taken on the even grid keep their first values.
void correctHolds(SampleChoice& choice, int s) {
  const HoldStage& before = choice.stages[s - 1];
  HoldStage& stage = choice.stages[s];
  for (; stage.done.valued < before.done.valued; ++stage.done.valued) {
    const int64_t k = stage.done.valued;
    float value = before.values[ringAt(k)];
    if (k < choice.real && !correctValue(choice, before, k, value)) return;
    setHoldValue(choice, stage, k, value);
  }
}

/// The band-limited source at grid point n.
float bandSource(SampleChoice& choice, int64_t n) {
  extendGrid(choice, n - kLowPassReach + kSourceRow);
  return choice.arithmetic->source_product(
      choice.tables->source_taps, choice.levels.get() + (n - kLowPassReach - choice.grid_base));
}

/// A stage's errors on the grid, as far as its held sound is settled: up to the start of the
/// first hold without a value, no step is missing within the reach.
void measureErrors(SampleChoice& choice, int s) {
  HoldStage& stage = choice.stages[s];
  StageProgress& done = stage.done;
  if (done.valued <= choice.segment_start || done.valued >= choice.end) return;
  const int64_t settled = holdOut(choice, done.valued);
  for (;;) {
    const int64_t n = done.measured_end;
    const int64_t time = n * kPeriod + kHoldMiddleDelayTStates;
    if (time + kLowPassReachTStates > settled) return;
    while (done.stair_hold < done.valued && holdOut(choice, done.stair_hold) <= time)
      done.stair_level = stage.values[ringAt(done.stair_hold++)];
    // The first stage measures first and keeps the band-limited source for the others.
    if (s == 0) {
      const float source = bandSource(choice, n);
      choice.band_source[static_cast<size_t>(n - choice.grid_base)] = source;
    }
    const size_t at = static_cast<size_t>(n - choice.grid_base);
    stage.sound[at] += done.stair_level - choice.band_source[at];
    ++done.measured_end;
  }
}

/// Rounds a hold's value with the error feedback and writes it.
void writeValue(SampleChoice& choice, uint8_t* frame_bytes, int32_t offset, double wanted,
                double length) {
  double fed_back = 0.0;
  for (int j = 0; j < kFeedbackTaps; ++j) fed_back += choice.feedback[j] * choice.rounding[j];
  const double aim = kSilenceSample + wanted - fed_back / length;
  // Rounded half away from zero, within the range.
  const int value = static_cast<int>(
      std::clamp(aim + 0.5, static_cast<double>(kLowestValue), static_cast<double>(kHighestValue)));
  const double error = std::clamp(value - aim, -kMostFedBackError, kMostFedBackError) * length;
  for (int j = kFeedbackTaps - 1; j > 0; --j) choice.rounding[j] = choice.rounding[j - 1];
  choice.rounding[0] = error;
  frame_bytes[offset] = static_cast<uint8_t>(value);
}

/// Decides the real holds whose errors around them are measured in the last stage.
void decideHolds(SampleChoice& choice, uint8_t* frame_bytes) {
  const HoldStage& last = choice.stages[kCorrectionSteps - 1];
  for (; choice.decided < choice.real && choice.decided < last.done.valued; ++choice.decided) {
    const int64_t k = choice.decided;
    float value = last.values[ringAt(k)];
    if (!correctValue(choice, last, k, value)) return;
    const int64_t length = std::max<int64_t>(holdOut(choice, k + 1) - holdOut(choice, k), 1);
    writeValue(choice, frame_bytes, choice.offsets[ringAt(k)], value,
               static_cast<double>(length) / kPeriod);
  }
}

void runChoice(SampleChoice& choice, uint8_t* frame_bytes) {
  valueHolds(choice);
  measureErrors(choice, 0);
  for (int s = 1; s < kCorrectionSteps; ++s) {
    correctHolds(choice, s);
    measureErrors(choice, s);
  }
  decideHolds(choice, frame_bytes);
}

/// Keeps the stages from the first grid point that one of them has not measured on.
void keepStages(SampleChoice& choice) {
  choice.kept_from = choice.grid_end;
  for (const HoldStage& stage : choice.stages)
    choice.kept_from = std::min(choice.kept_from, stage.done.measured_end);
  for (int s = 0; s < kCorrectionSteps; ++s) {
    const HoldStage& stage = choice.stages[s];
    KeptStage& kept = choice.kept[s];
    kept.done = stage.done;
    kept.sound.assign(stage.sound.get() + (choice.kept_from - choice.grid_base),
                      stage.sound.get() + (choice.grid_end - choice.grid_base));
  }
}

void putStagesBack(SampleChoice& choice) {
  for (int s = 0; s < kCorrectionSteps; ++s) {
    HoldStage& stage = choice.stages[s];
    const KeptStage& kept = choice.kept[s];
    float* sound = stage.sound.get() - choice.grid_base;
    const int64_t kept_end = choice.kept_from + static_cast<int64_t>(kept.sound.size());
    std::copy(kept.sound.begin(), kept.sound.end(), sound + choice.kept_from);
    std::fill(sound + kept_end, sound + choice.grid_end, 0.0f);
    stage.done = kept.done;
  }
  choice.kept_from = INT64_MAX;
}

/// Decides every real hold, with the samples after next_out taken on the even grid; those
/// and what was worked out with them are forgotten afterwards. The last real hold keeps the
/// first value that it has with its end at next_out.
void decideAll(SampleChoice& choice, uint8_t* frame_bytes, int64_t next_out) {
  if (choice.end == choice.segment_start) return;
  appendHold(choice, next_out, -1);
  runChoice(choice, frame_bytes);
  keepStages(choice);
  for (int j = 1; j < kSamplesToCome; ++j) appendHold(choice, next_out + j * kPeriod, -1);
  runChoice(choice, frame_bytes);
  assert(choice.decided == choice.real);
  putStagesBack(choice);
  choice.end = choice.real;
  choice.stages[0].done.valued = choice.real;
}

/// Samples lost from a full log keep their values; what follows them starts afresh, from
/// silence, with the errors before next_out taken as zero.
void startAfterLostSamples(SampleChoice& choice, uint8_t* frame_bytes) {
  SampleLog& log = choice.log;
  const int64_t next_out =
      choice.end == choice.segment_start ? 0 : holdOut(choice, choice.end - 1) + kPeriod;
  decideAll(choice, frame_bytes, next_out);
  const int64_t next = choice.real + log.lost;
  choice.segment_start = choice.end = choice.real = choice.decided = next;
  for (HoldStage& stage : choice.stages) {
    stage.done.valued = stage.done.stair_hold = next;
    stage.done.stair_level = 0.0f;
  }
  startGridAt(choice, (next_out + kHoldMiddleDelayTStates) / kPeriod);
  std::fill(std::begin(choice.rounding), std::end(choice.rounding), 0.0);
  log.lost = 0;
}

}  // namespace

double readingKernelAt(double periods) {
  static const std::vector<double> make_up = makeUpTaps();
  const double beta = kaiserBeta(kLowPassAttenuationDb);
  double sum = 0.0;
  for (int j = -kMakeUpReach; j <= kMakeUpReach; ++j)
    sum += make_up[static_cast<size_t>(j + kMakeUpReach)] *
           lowPassKernel(periods - j, kLowPassCutoff, kLowPassReach, beta);
  return sum;
}

double firstHoldValue(const SampleChoice& choice, int64_t out, int64_t next_out) {
  const HoldReading reading = holdReading(out, next_out);
  float levels[kReadingRow];
  for (int c = 0; c < kReadingRow; ++c) levels[c] = sourceLevel(choice, reading.first + c);
  return kSilenceSample +
         choice.arithmetic->reading_product(choice.tables->reading[reading.phase], levels);
}

void startSampleChoice(SampleChoice& choice, const SampleBuffer& samples, StreamPacker& packer) {
  choice.track = samples;
  choice.first_sample = packer.sample_pos;
  choice.tables = &sampleChoiceTables();
  std::copy(std::begin(choice.tables->feedback), std::end(choice.tables->feedback),
            std::begin(choice.feedback));
  choice.arithmetic = &rowArithmetic();
  choice.outs = std::make_unique<int64_t[]>(kHoldRoom);
  choice.offsets = std::make_unique<int32_t[]>(kHoldRoom);
  choice.readings = std::make_unique<HoldReading[]>(kHoldRoom);
  choice.grid_room = kGridRoom;
  choice.levels = std::make_unique<float[]>(kGridRoom);
  choice.band_source = std::make_unique<float[]>(kGridRoom);
  for (HoldStage& stage : choice.stages) {
    stage.values = std::make_unique<float[]>(kHoldRoom);
    stage.sound = std::make_unique<float[]>(kGridRoom);
  }
  // The errors start where the first holds' sound does not reach yet; before that they are
  // taken as zero.
  startGridAt(choice, -(kKernelReach + 2));
  // Touched only as far as the log fills.
  choice.log_times = std::make_unique_for_overwrite<int64_t[]>(kLogCapacity);
  choice.log_offsets = std::make_unique_for_overwrite<int32_t[]>(kLogCapacity);
  choice.log = SampleLog{choice.log_times.get(), choice.log_offsets.get(), 0, kLogCapacity, 0};
  packer.sample_log = &choice.log;
}

void chooseHeldSamples(SampleChoice& choice, uint8_t* frame_bytes) {
  SampleLog& log = choice.log;
  for (int32_t from = 0; from < log.count; from += kLogPiece) {
    const int32_t to = std::min(log.count, from + kLogPiece);
    for (int32_t i = from; i < to; ++i) appendHold(choice, log.times[i], log.offsets[i]);
    choice.real += to - from;
    runChoice(choice, frame_bytes);
  }
  log.count = 0;
  if (log.lost > 0) startAfterLostSamples(choice, frame_bytes);
}

void chooseAllSamples(SampleChoice& choice, uint8_t* frame_bytes, int64_t next_out) {
  chooseHeldSamples(choice, frame_bytes);
  decideAll(choice, frame_bytes, next_out);
}
