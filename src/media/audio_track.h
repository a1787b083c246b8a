// The sound track of the input as the movie sends it: mono samples at the rate of the PCM
// port, laid on the movie's time line and brought to their level (sound_feed.h makes it).
#pragma once

#include <cstdint>

#include "media/media_source.h"
#include "setup/settings.h"

/// Samples per second that the movie's stream feeds the PCM port: one per 228 T-states.
constexpr int kSampleRate = 15699;
/// Unsigned 8-bit silence.
constexpr uint8_t kSilenceSample = 0x80;

struct SoundFeed;

/// The track as the run reads it.
struct SampleBuffer {
  /// count samples, unsigned 8-bit mono, 0x80 silence.
  const uint8_t* samples = nullptr;
  int64_t count = 0;
  /// The same samples as signed 16-bit before the 8-bit conversion, when the job keeps
  /// them (for "/hq", which chooses the sent values from them); null otherwise. They are
  /// those from wide_base to wide_end.
  const int16_t* wide_samples = nullptr;
  int64_t wide_base = 0;
  int64_t wide_end = INT64_MAX;
  /// The feed that makes the track as the movie goes (samples holds only those made so
  /// far); null when the track is whole.
  SoundFeed* feed = nullptr;
};

/// Decodes the whole audio track of a source open for audio and closes the source, whatever
/// the outcome. The sound is placed on the movie's time line by its timestamps against the
/// video's first frame (sound_placement.h) and leveled with /loud or /vol. Stores the sample
/// count in *count; returns the samples (release with std::free), or null after printing a
/// message.
uint8_t* extractAudioTrack(MediaSource& source, const ConversionSettings& settings, int64_t* count);

/// The same track before its 8-bit conversion: signed 16-bit mono, *count samples with the
/// margin of silence (zero). Release with std::free.
int16_t* extractAudioTrack16(MediaSource& source, const ConversionSettings& settings,
                             int64_t* count);

/// The largest magnitude among the samples and the peak given.
inline int32_t raisedPeak(int32_t peak, const int16_t* samples, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const int32_t magnitude = samples[i] < 0 ? -int32_t{samples[i]} : int32_t{samples[i]};
    if (magnitude > peak) peak = magnitude;
  }
  return peak;
}

/// "/vol": the factor that brings the loudest sample, of a peak above 0, to full scale (32767).
inline double fullScaleFactor(int32_t peak) { return 32767.0 / peak; }

/// A sample times the factor, the fraction of the product dropped.
inline int16_t scaledSample(int16_t sample, double factor) {
  return static_cast<int16_t>(sample * factor);
}

/// Scales the samples so that the loudest reaches full scale (32767); the fraction of each
/// product is dropped. A silent track stays silent.
void normalizeVolume(int16_t* samples, int64_t count);

/// The unsigned 8-bit sample for a signed 16-bit one: its high byte with the top bit inverted.
constexpr uint8_t toUnsignedSample(int16_t sample) {
  return static_cast<uint8_t>((sample >> 8) + kSilenceSample);
}
