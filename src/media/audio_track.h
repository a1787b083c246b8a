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
/// the outcome. Stores the sample count in *count; returns the samples (release with
/// releaseSampleBuffer), or null after printing a message.
uint8_t* extractAudioTrack(MediaSource& source, const ConversionSettings& settings, int64_t* count);

/// Frees the samples of the buffer and empties it.
void releaseSampleBuffer(SampleBuffer& buffer);
