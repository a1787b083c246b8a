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
  /// The same count samples as signed 16-bit before the 8-bit conversion, when the job keeps
  /// them (for "/hq", which chooses the sent values from them); null otherwise.
  int16_t* wide_samples = nullptr;
};

/// Decodes the whole audio track of a source open for audio and closes the source, whatever
/// the outcome. The sound is placed on the movie's time line by its timestamps against the
/// video's first frame, which the same pass over the file finds (sound_placement.h). Stores
/// the sample count in *count; returns the samples (release with releaseSampleBuffer), or
/// null after printing a message.
uint8_t* extractAudioTrack(MediaSource& source, const ConversionSettings& settings, int64_t* count);

/// The same track before its 8-bit conversion: signed 16-bit mono at the PCM port's rate,
/// brought to its listening level with /loud or else normalised with /vol, *count samples
/// with the margin of silence (zero). Release with std::free.
int16_t* extractAudioTrack16(MediaSource& source, const ConversionSettings& settings,
                             int64_t* count);

/// The unsigned 8-bit samples of a 16-bit track of count samples, made in the track's own
/// block, which shrinks to them (the track is gone; release the result with std::free).
uint8_t* narrowTrack(int16_t* track, int64_t count);

/// The unsigned 8-bit samples of a 16-bit track (release with releaseSampleBuffer's free), or
/// null after the message.
uint8_t* toUnsignedTrack(const int16_t* track, int64_t count);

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

/// Fills the buffer from a source open for audio and closes the source: the 8-bit samples,
/// and with keep_wide the 16-bit ones too. False after a message.
bool extractSampleBuffer(MediaSource& source, const ConversionSettings& settings, bool keep_wide,
                         SampleBuffer& buffer);

/// Frees the samples of the buffer and empties it.
void releaseSampleBuffer(SampleBuffer& buffer);
