// Where the decoded sound goes on the movie's time line.
//
// Sample 0 of the movie is due with the video's first frame. The sound is placed there by its
// own timestamps: a track that starts later is preceded by silence, one that starts earlier
// is cut to the picture, a gap between two stretches of sound is filled with silence, and
// sound that overlaps what came before it is cut where it overlaps, so that what remains of
// it plays at its own time. Each stretch of sound is taken as following on from the one
// before (and the first as starting with the picture) while it lies within
// kSoundTimingToleranceSeconds of where that puts it: containers round their timestamps to
// a millisecond, muxers shift them by an encoder's priming or by a frame of the video's
// reordering (the sound of ordinary files starts up to about 50 ms either side of the
// picture), and none of that moves a sample.
//
// The notes are taken while the sound is decoded, resampled and laid end to end into the
// decoded track; the laying follows them as the samples come, so that the sound can be
// placed while it is decoded (or all at once, as pieces of that track).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/timestamp_jumps.h"

constexpr double kSoundTimingToleranceSeconds = 0.075;

/// A stretch of sound that does not follow on from the one before: it begins at sample
/// track_pos of the decoded track and lies shift samples (at the PCM port's rate) later than
/// where the sound before it ends (earlier when negative).
struct SoundShift {
  int64_t track_pos = 0;
  int64_t shift = 0;
};

/// What is known of the decoded sound's timing.
struct SoundTimeline {
  TimestampJumps jumps;
  /// The first frame's timestamp in time_base; none when it has none.
  bool started = false;
  bool first_timed = false;
  int64_t first_time = 0;
  AVRational time_base{0, 1};
  /// Where the sound is expected to go on: samples at sample_rate after anchor (time_base).
  int64_t anchor = 0;
  int64_t samples_since_anchor = 0;
  int sample_rate = 0;
  std::vector<SoundShift> shifts;
};

/// The video's first frame, as a timestamp in time_base; unknown when the input gave none.
struct VideoStart {
  bool known = false;
  int64_t timestamp = 0;
  AVRational time_base{0, 1};
};

/// Samples [track_from, track_to) of the decoded track go to the movie's samples from
/// movie_pos on.
struct SoundPiece {
  int64_t track_from = 0;
  int64_t track_to = 0;
  int64_t movie_pos = 0;
};

/// Lays the decoded track onto the movie's samples as its samples come. It starts once the
/// video's first frame is known; then each stretch goes to the movie sample where it is due,
/// less the samples still to be cut.
struct SoundLaying {
  /// Decoded samples taken so far, and the movie sample that the next one goes to.
  int64_t track_pos = 0;
  int64_t movie_pos = 0;
  /// Samples of the track still to be cut: the sound before them overlaps them.
  int64_t cut = 0;
  /// Where the samples laid so far end on the movie.
  int64_t laid_end = 0;
  /// The timeline's shifts that the laying has followed.
  size_t shifts_done = 0;
};

/// Starts the laying against the video's first frame: the sound's first timestamp says
/// where it begins on the movie.
void startSoundLaying(SoundLaying& laying, const SoundTimeline& timeline, const VideoStart& video);

/// Silence before the next stretch (shift > 0), or, for a stretch that comes too early, the
/// samples of it that overlap what is already laid.
void moveSoundLaying(SoundLaying& laying, int64_t shift);

/// Lays the decoded track's samples [track_from, track_to) from movie_pos on, as much of
/// them as the cut leaves; raises track_pos to track_to.
template <typename Place>
void layRun(SoundLaying& laying, int64_t track_to, Place& place) {
  const int64_t cut_now = std::min(laying.cut, track_to - laying.track_pos);
  laying.track_pos += cut_now;
  laying.cut -= cut_now;
  if (laying.track_pos < track_to) {
    place(laying.track_pos, track_to, laying.movie_pos);
    laying.movie_pos = addTimestamps(laying.movie_pos, track_to - laying.track_pos);
    laying.laid_end = laying.movie_pos;
  }
  laying.track_pos = std::max(laying.track_pos, track_to);
}

/// Lays the next n decoded samples, following the timeline's shifts that fall among them;
/// each run of samples that goes to one place on the movie is given to
/// place(track_from, track_to, movie_pos).
template <typename Place>
void laySamples(SoundLaying& laying, const SoundTimeline& timeline, int64_t n, Place&& place) {
  const int64_t end = laying.track_pos + n;
  while (laying.shifts_done < timeline.shifts.size() &&
         timeline.shifts[laying.shifts_done].track_pos < end) {
    const SoundShift& shift = timeline.shifts[laying.shifts_done++];
    layRun(laying, std::max(shift.track_pos, laying.track_pos), place);
    moveSoundLaying(laying, shift.shift);
  }
  layRun(laying, end, place);
}

/// Notes a decoded frame of sound (samples at sample_rate, timestamp in time_base or
/// AV_NOPTS_VALUE) whose resampled samples begin at track_pos in the decoded track.
void noteSoundFrame(SoundTimeline& timeline, int64_t timestamp, AVRational time_base, int samples,
                    int sample_rate, int64_t track_pos);

/// The decoded track of track_length samples laid onto the movie's samples: pieces in the
/// order of the track, none of them before movie sample 0.
std::vector<SoundPiece> placeSound(const SoundTimeline& timeline, const VideoStart& video,
                                   int64_t track_length);
