// One pass over the file's sound: decoded (sound_decoder.h), laid onto the movie's samples
// by its timestamps (sound_placement.h), and given on as the movie's track from its sample 0,
// with silence wherever no sound is laid: count samples in all.
#pragma once

#include <cstdint>
#include <vector>

#include "media/sample_stream.h"
#include "media/sound_decoder.h"
#include "media/sound_placement.h"

struct SoundPass {
  SoundDecoder decoder;
  SoundLaying laying;
  /// The laying starts when the video's first frame is known; the samples decoded before
  /// that wait here.
  bool laying_started = false;
  std::vector<int16_t> waiting;
  /// Decoded samples laid so far; those from keep_limit on are dropped.
  int64_t kept = 0;
  int64_t keep_limit = INT64_MAX;
  /// Movie samples to give, and given so far; with no output the pass only lays the sound.
  int64_t count = 0;
  int64_t given = 0;
  SampleStream output;
  bool failed = false;
};

/// Starts a pass over a source open for audio at the start of the file. Of the decoded track
/// the first keep_limit samples are laid, and the movie's first count samples go to output
/// (none when its take is null). False after a message.
bool startSoundPass(SoundPass& pass, MediaSource& source, int64_t keep_limit, int64_t count,
                    SampleStream output);

/// Reads the next packet of the file and gives on what it yields. False after a message.
bool stepSoundPass(SoundPass& pass);

/// Reads the file to its end and gives the rest of the count samples. False after a message.
bool finishSoundPass(SoundPass& pass);

/// Where the laid sound ends on the movie's samples.
inline int64_t laidSoundEnd(const SoundPass& pass) { return pass.laying.laid_end; }
