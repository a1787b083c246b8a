// The whole sound track of the input as 8-bit mono samples at the rate of the PCM port.
#pragma once

#include <cstdint>

#include "media/media_source.h"
#include "setup/settings.h"

/// Samples per second that the movie's stream feeds the PCM port: one per 228 T-states.
constexpr int kSampleRate = 15699;
/// Unsigned 8-bit silence.
constexpr uint8_t kSilenceSample = 0x80;

struct SampleBuffer {
  /// count samples, unsigned 8-bit mono, 0x80 silence; owned by the job.
  uint8_t* samples = nullptr;
  int64_t count = 0;
};

/// Decodes the whole audio track of a source open for audio and closes the source, whatever
/// the outcome. The sound is placed on the movie's time line by its timestamps against the
/// video's first frame, which the same pass over the file finds (sound_placement.h). Stores
/// the sample count in *count; returns the samples (release with releaseSampleBuffer), or
/// null after printing a message.
uint8_t* extractAudioTrack(MediaSource& source, const ConversionSettings& settings, int64_t* count);

/// The track of an input without sound: silence as long as the container's duration (in
/// microseconds; AV_NOPTS_VALUE when it does not tell) with the margin that every track has.
/// Stores the count in *count; returns the samples, or null after printing a message.
uint8_t* silentTrack(int64_t duration, int64_t* count);

/// Scales the samples so that the loudest reaches full scale (32767); the fraction of each
/// product is dropped. A silent track stays silent.
void normalizeVolume(int16_t* samples, int64_t count);

/// The unsigned 8-bit sample for a signed 16-bit one: its high byte with the top bit inverted.
constexpr uint8_t toUnsignedSample(int16_t sample) {
  return static_cast<uint8_t>((sample >> 8) + kSilenceSample);
}

/// Frees the samples of the buffer and empties it.
void releaseSampleBuffer(SampleBuffer& buffer);
