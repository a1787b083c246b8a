// The movie's sound track, made as the movie is made: the sound is decoded beside the video
// and each frame's samples are ready before its code sends them.
//
// Where the track must be known whole first, it is read before: a container that does not
// tell its length has the sound laid once to find how long the track is; "/vol" needs the
// peak of the whole track, and "/loud" its loudness (once more after each gain, which the
// limiter takes a little off again). Those passes keep nothing of the sound but what they
// measure; the last pass, which makes the track, runs beside the video. The track is held
// once, as the 8-bit samples that the stream sends, and for "/hq", which chooses the sent
// values from the 16-bit ones, those of the last seconds beside them: a film of two hours
// takes 108 MiB, where its 16-bit track alone would take 216.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio_track.h"
#include "media/loudness_correction.h"
#include "media/media_source.h"
#include "media/sound_pass.h"
#include "setup/settings.h"

/// What the passes before the last found out: the track's length, and its level.
struct SoundPlan {
  /// Samples of the movie's track, and of the decoded track that are laid.
  int64_t count = 0;
  int64_t keep_limit = INT64_MAX;
  /// "/vol": every sample times factor.
  bool scaled = false;
  double factor = 1.0;
  /// "/loud": the gains and limits, one after the other.
  std::vector<double> gains;
};

/// "/vol"'s step: each sample times the factor, the fraction dropped.
struct SampleScaling {
  double factor = 1.0;
  SampleStream output;
};

/// The 16-bit samples [base, base + samples.size()) of the track.
struct WideWindow {
  std::vector<int16_t> samples;
  int64_t base = 0;
  /// Samples before this are not needed any more.
  int64_t keep_from = 0;
};

/// Where the made track goes: its 8-bit samples, and its 16-bit ones whole (wide) or in
/// the window.
struct TrackWriter {
  uint8_t* narrow = nullptr;
  int16_t* wide = nullptr;
  WideWindow* window = nullptr;
  int64_t written = 0;
};

/// A pass with the steps after it; it points into itself and stays where it is made.
struct SoundLine {
  /// The source of the pass: the one given, taken over, or the file opened again.
  MediaSource source;
  SoundPass pass;
  SampleScaling scaling;
  std::unique_ptr<TrackFilter[]> filters;
  size_t filter_count = 0;
  bool finished = false;

  SoundLine() = default;
  SoundLine(const SoundLine&) = delete;
  SoundLine& operator=(const SoundLine&) = delete;
  ~SoundLine();
};

struct SoundFeed {
  SoundPlan plan;
  SoundLine line;
  TrackWriter writer;
  /// The 8-bit track, count samples; those before ready are made.
  uint8_t* samples = nullptr;
  int64_t count = 0;
  int64_t ready = 0;
  bool keep_wide = false;
  WideWindow window;

  SoundFeed() = default;
  SoundFeed(const SoundFeed&) = delete;
  SoundFeed& operator=(const SoundFeed&) = delete;
  ~SoundFeed();
};

/// Reads what the track needs known first and starts the pass that makes it, from a source
/// open for audio (which the feed takes over and closes). With keep_wide the 16-bit samples
/// are kept too, in the window. False after a message.
bool openSoundFeed(SoundFeed& feed, MediaSource& source, const ConversionSettings& settings,
                   bool keep_wide);

/// The feed of an input without sound: silence as long as the container's duration (in
/// microseconds; AV_NOPTS_VALUE when it does not tell) with the margin that every track has.
/// False after a message.
bool openSilentFeed(SoundFeed& feed, int64_t duration);

/// Makes the track's samples up to pos (at most count) ready. False after a message.
bool feedSoundUpTo(SoundFeed& feed, int64_t pos);

/// The 16-bit samples before pos are not needed any more.
void keepWideSoundFrom(SoundFeed& feed, int64_t pos);

/// The whole track in 16 bits, made by the same passes, into wide (count samples, from
/// plannedTrackLength). Opens the file again by the source's path as needed and closes the
/// source. False after a message.
bool makeWholeTrack(MediaSource& source, const ConversionSettings& settings, SoundPlan& plan,
                    int16_t** wide);

/// The track as far as the feed has made it, as the run reads it.
SampleBuffer feedSamples(SoundFeed& feed);
