// The values of "/hq"'s samples, chosen for the times at which they are really sent.
//
// The PCM port holds each value from its OUT until the next OUT. The stream sends most
// samples within a few T-states of their due times, but a sector tail sends its sample up to
// 157 T-states early and other items push samples late, so the holds vary from about 50 to
// 400 T-states. Once a sample's OUT and the next one are known, its hold is known, and its
// value is chosen for it, in two steps:
//
// 1. A first value: the source track read at the middle of the hold through a kernel that
//    band-limits it to 7 kHz and makes up the treble that a hold of one sample period loses
//    (a hold is a sin(x)/x low-pass, 3 dB down near 7 kHz).
// 2. The held steps of those first values are band-limited as the continuous sound that
//    they are and compared with the band-limited source on the grid of sample periods; that
//    error, read as in step 1 at the middle of the hold, is taken off the value. This is one
//    step of an iteration towards the least-squares values: it takes back what holds of
//    unequal lengths and places leave wrong.
//
// The result is rounded to 8 bits, with the rounding error of the holds before it carried on
// (error feedback, shaped so that little of it falls into the band that is heard).
//
// A value changes no timing: the stream's bytes stay as the encoder made them but for the
// LD A,n operands of the samples (and the sample bytes of the sector tails). Values are
// chosen some 80 samples after they are sent, when what follows them is known; before the
// code is written out the rest is chosen with the samples to come taken on the even grid.
//
// The work per sample is a few short inner products over tables made once: the reading
// kernel for every place of a hold's middle between two grid points (a row of weights for
// the grid samples around it), and the band's step response for every place of a step
// between two grid points (a row of its shares in the grid points around it), so that every
// hold adds its step to the band-limited sound in one run of multiply-adds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/stream_packer.h"
#include "media/audio_track.h"

/// Order of the error feedback.
constexpr int kFeedbackTaps = 8;

struct SampleChoice {
  /// The track, 16-bit where the job kept it, else the 8-bit one; sample first_sample is the
  /// one due at T-state 0.
  const int16_t* wide = nullptr;
  const uint8_t* narrow = nullptr;
  int64_t count = 0;
  int64_t first_sample = 0;
  /// The log that the packer fills, and its room.
  SampleLog log;
  std::unique_ptr<int64_t[]> log_times;
  std::unique_ptr<int32_t[]> log_offsets;
  /// The holds, numbered from 0, the first sample of the run, kept in rings (hold k at
  /// k modulo their room): their OUTs, the offsets of their value bytes (-1 for those taken
  /// on the even grid) and their first values (levels about silence). Holds from
  /// segment_start on are in the lists up to end; real is the number of real ones; those
  /// before first_valued have their first values, those before decided their values.
  std::unique_ptr<int64_t[]> outs;
  std::unique_ptr<int32_t[]> offsets;
  std::unique_ptr<float[]> first_values;
  int64_t segment_start = 0;
  int64_t end = 0;
  int64_t real = 0;
  int64_t first_valued = 0;
  int64_t decided = 0;
  /// The grid of sample periods, grid point n at n periods and the hold's middle delay: the
  /// source levels, and the band-limited held sound of the first values, which becomes their
  /// error against the band-limited source once every step that reaches it is in (the points
  /// before measured_end). Both hold grid points grid_base to grid_end, at n - grid_base.
  std::unique_ptr<float[]> levels;
  std::unique_ptr<float[]> sound;
  int64_t grid_base = 0;
  int64_t grid_end = 0;
  int64_t measured_end = 0;
  /// The grid points from which the sound is kept to be put back (while the holds to come are
  /// taken on the even grid), and the copy.
  int64_t kept_from = INT64_MAX;
  std::vector<float> kept_sound;
  /// The held level at measured_end's grid point: the holds before stair_hold have started
  /// by then, the last of them at stair_level.
  int64_t stair_hold = 0;
  float stair_level = 0.0f;
  /// The error feedback's coefficients and the latest rounding errors (in levels times
  /// sample periods, the latest first).
  double feedback[kFeedbackTaps] = {};
  double rounding[kFeedbackTaps] = {};
};

/// Prepares the choice for a run whose packer starts now (its sample_pos is the track's
/// sample due at T-state 0) and makes the packer log its samples.
void startSampleChoice(SampleChoice& choice, const SampleBuffer& samples, StreamPacker& packer);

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
