// The values of "/hq"'s samples, chosen for the times at which they are really sent.
//
// The PCM port holds each value from its OUT until the next OUT. The stream sends most
// samples within a few T-states of their due times, but a sector tail sends its sample up to
// 157 T-states early and other items push samples late, so the holds vary from about 50 to
// 400 T-states. Once a sample's OUT and the next one are known, its hold is known, and its
// value is chosen for it:
//
// 1. A first value: the source track read at the middle of the hold through a kernel that
//    band-limits it to 7 kHz and makes up the treble that a hold of one sample period loses
//    (a hold is a sin(x)/x low-pass, 3 dB down near 7 kHz).
// 2. Two corrections: the held steps of the values so far are band-limited as the continuous
//    sound that they are and compared with the band-limited source on the grid of sample
//    periods; that error, read as in step 1 at the middle of the hold, is taken off the
//    value. These are steps of an iteration towards the least-squares values: they take back
//    what holds of unequal lengths and places leave wrong, the second what the first leaves.
//
// The result is rounded to 8 bits, with the rounding error of the holds before it carried on
// (error feedback, shaped so that little of it falls into the band that is heard).
//
// A value changes no timing: the stream's bytes stay as the encoder made them but for the
// LD A,n operands of the samples (and the sample bytes of the sector tails). Values are
// chosen some 150 samples after they are sent, when what follows them is known; before the
// code is written out the rest is chosen with the samples to come taken on the even grid.
//
// The work per sample is a few short inner products and scaled adds over tables made once:
// the reading kernel for every place of a hold's middle between two grid points (a row of
// weights for the grid samples around it), and the band's step response for every place of
// a step between two grid points (a row of its shares in the grid points around it), so that
// every hold adds its step to the band-limited sound in one run of multiply-adds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/row_arithmetic.h"
#include "encoder/stream_packer.h"
#include "media/audio_track.h"

/// The band in which the held sound is compared with the source: a Kaiser-windowed sinc
/// low-pass, flat to 7 kHz and 60 dB down from half the sample rate, reaching kChoiceBandReach
/// sample periods either way.
constexpr int kChoiceBandReach = 34;
constexpr double kChoiceBandAttenuationDb = 60.0;
constexpr double kChoiceBandCutoff = (7000.0 + kSampleRate / 2.0) / 2.0 / kSampleRate;
/// A hold's value stands for the source at its middle; on the even grid the middle of the
/// hold of sample n lies half a period and the LD A,n after its due time.
constexpr int64_t kHoldMiddleDelayTStates = kSampleLeadTStates + kSamplePeriodTStates / 2;
/// Order of the error feedback.
constexpr int kFeedbackTaps = 8;
/// Steps of the iteration towards the least-squares values: the first values are corrected
/// by their error, and the result again by its own. A third step would gain another 0.4 to
/// 1.1 dB for some 260 instructions more per sample.
constexpr int kCorrectionSteps = 2;

/// Where a hold is read: the first grid point that its reading row weighs, and the row (the
/// place of the hold's middle between two grid points, in half T-states).
struct HoldReading {
  int64_t first = 0;
  int32_t phase = 0;
};

/// How far a stage of values has got: the holds before valued have their values, the grid
/// points before measured_end their errors. The held level at measured_end's grid point: the
/// holds before stair_hold have started by then, the last of them at stair_level.
struct StageProgress {
  int64_t valued = 0;
  int64_t measured_end = 0;
  int64_t stair_hold = 0;
  float stair_level = 0.0f;
};

/// One stage of values for the holds: the first values, or those after a correction. The
/// values (levels about silence) are kept in a ring by hold; the band-limited held sound of
/// those values on the grid becomes their error against the band-limited source once every
/// step that reaches a grid point is in.
struct HoldStage {
  std::unique_ptr<float[]> values;
  std::unique_ptr<float[]> sound;
  StageProgress done;
};

/// What a stage keeps while the holds to come are taken on the even grid, to be put back.
struct KeptStage {
  StageProgress done;
  std::vector<float> sound;
};

/// The reading kernel, the step response and the other tables that every choice reads; made
/// once.
struct SampleChoiceTables;

struct SampleChoice {
  /// The track, read in 16 bits where the job kept them, else in 8; sample first_sample is
  /// the one due at T-state 0.
  SampleBuffer track;
  int64_t first_sample = 0;
  /// The log that the packer fills, and its room.
  SampleLog log;
  std::unique_ptr<int64_t[]> log_times;
  std::unique_ptr<int32_t[]> log_offsets;
  /// The tables, and the inner products and scaled adds over them: portable or with the
  /// processor's AVX2 (the same results).
  const SampleChoiceTables* tables = nullptr;
  const RowArithmetic* arithmetic = nullptr;
  /// The holds, numbered from 0, the first sample of the run, kept in rings (hold k at
  /// k modulo their room): their OUTs, the offsets of their value bytes (-1 for those taken
  /// on the even grid) and, once their ends are known, their readings. Holds from
  /// segment_start on are in the lists up to end; real is the number of real ones, decided
  /// the number of those whose values are written.
  std::unique_ptr<int64_t[]> outs;
  std::unique_ptr<int32_t[]> offsets;
  std::unique_ptr<HoldReading[]> readings;
  int64_t segment_start = 0;
  int64_t end = 0;
  int64_t real = 0;
  int64_t decided = 0;
  /// The grid of sample periods, grid point n at n periods and the hold's middle delay: the
  /// source levels and the band-limited source, and the stages' sound. All hold grid points
  /// grid_base to grid_end, at n - grid_base; the band-limited source is known up to the
  /// first stage's done.measured_end. The grid's arrays have room for grid_room points.
  std::unique_ptr<float[]> levels;
  std::unique_ptr<float[]> band_source;
  int64_t grid_base = 0;
  int64_t grid_end = 0;
  int64_t grid_room = 0;
  HoldStage stages[kCorrectionSteps];
  /// While the holds to come are taken on the even grid: the grid points from which the
  /// stages' sound is kept, and what is kept.
  int64_t kept_from = INT64_MAX;
  KeptStage kept[kCorrectionSteps];
  /// The error feedback's coefficients and the latest rounding errors (in levels times
  /// sample periods, the latest first).
  double feedback[kFeedbackTaps] = {};
  double rounding[kFeedbackTaps] = {};
};

/// Prepares the choice for a run whose packer starts now (its sample_pos is the track's
/// sample due at T-state 0) and makes the packer log its samples.
void startSampleChoice(SampleChoice& choice, const SampleBuffer& samples, StreamPacker& packer);

/// The track as far as it is made now (a track made as the movie goes moves on).
inline void followSampleTrack(SampleChoice& choice, const SampleBuffer& samples) {
  choice.track = samples;
}

/// Takes the samples that the packer logged and chooses the values that what follows them
/// settles, writing them into frame_bytes.
void chooseHeldSamples(SampleChoice& choice, uint8_t* frame_bytes);

/// The same, and then every other logged sample, the samples to come after next_out (the
/// next sample's due time) taken on the even grid; call before frame_bytes is written out.
void chooseAllSamples(SampleChoice& choice, uint8_t* frame_bytes, int64_t next_out);

/// The first value for a hold from out to next_out, in 8-bit levels (128 is silence).
double firstHoldValue(const SampleChoice& choice, int64_t out, int64_t next_out);

/// The reading kernel at a distance from a hold's middle, in sample periods (either way):
/// the band's low-pass after the make-up of a hold's treble, as the plain sum of its parts
/// (the choice uses it in tables at every half T-state).
double readingKernelAt(double periods);
