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
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/stream_packer.h"
#include "media/audio_track.h"

/// Order of the error feedback.
constexpr int kFeedbackTaps = 8;

/// Samples as they are sent, with their first values: the real ones of the log and, at the
/// end of a piece of code, those that the even grid would send after it.
struct HoldList {
  std::vector<int64_t> outs;
  std::vector<int32_t> offsets;
  std::vector<double> first_values;
  /// Index in the lists of the run's hold 0 (the lists drop what lies behind).
  int64_t base = 0;
};

struct SampleChoice {
  /// The track, 16-bit where the job kept it, else the 8-bit one; sample first_sample is the
  /// one due at T-state 0.
  const int16_t* wide = nullptr;
  const uint8_t* narrow = nullptr;
  int64_t count = 0;
  int64_t first_sample = 0;
  /// The reading kernel (band-limit and treble make-up) at every half T-state over its reach;
  /// the band's low-pass as a step response at every T-state and as taps on the grid.
  std::vector<float> kernel;
  std::vector<float> step_response;
  std::vector<double> taps;
  /// The log that the packer fills, and its room.
  SampleLog log;
  std::unique_ptr<int64_t[]> log_times;
  std::unique_ptr<int32_t[]> log_offsets;
  /// Holds numbered from 0, the first sample of the run: those up to first_valued have their
  /// first values, those up to decided their values; real is the number of real ones.
  HoldList holds;
  int64_t real = 0;
  int64_t first_valued = 0;
  int64_t decided = 0;
  /// The error of the first values on the grid: errors[i] at grid point error_base + i.
  std::vector<double> errors;
  int64_t error_base = 0;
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
