/*
 * Works out where decoded sound goes on the movie by comparing timestamps with sample counts.
 * noteSoundFrame predicts each frame's time from an anchor plus the samples counted since, and
 * records a shift when the timestamp lies beyond the tolerance. startSoundLaying and
 * moveSoundLaying turn the starting offset and those shifts into silence or a cut. Frames are
 * noted in track order, since laySamples walks the shifts from front to back.
 */
#include "media/sound_placement.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "media/audio_track.h"

namespace {

constexpr AVRational kMovieSampleBase{1, kSampleRate};

bool beyondTolerance(int64_t ticks, AVRational time_base) {
  return std::fabs(static_cast<double>(ticks) * av_q2d(time_base)) > kSoundTimingToleranceSeconds;
}

/// Where the sound was expected to go on, in its time base.
int64_t expectedTime(const SoundTimeline& timeline) {
  // The whole count since the anchor is rescaled at once, so rounding to the time base does not
  // add up from frame to frame.
  return addTimestamps(timeline.anchor,
                       av_rescale_q(timeline.samples_since_anchor,
                                    AVRational{1, timeline.sample_rate}, timeline.time_base));
}

/// The movie sample of the sound's first timestamp against the video's first frame; 0 when
/// they lie within the tolerance, or when either is unknown.
int64_t startOffset(const SoundTimeline& timeline, const VideoStart& video) {
  if (!timeline.first_timed || !video.known) return 0;
  const int64_t offset =
      subtractTimestamps(av_rescale_q(timeline.first_time, timeline.time_base, kMovieSampleBase),
                         av_rescale_q(video.timestamp, video.time_base, kMovieSampleBase));
  return beyondTolerance(offset, kMovieSampleBase) ? offset : 0;
}

}  // namespace

void noteSoundFrame(SoundTimeline& timeline, int64_t timestamp, AVRational time_base, int samples,
                    int sample_rate, int64_t track_pos) {
  if (sample_rate <= 0 || time_base.num <= 0 || time_base.den <= 0) return;
  if (!timeline.started) {
    timeline.started = true;
    timeline.time_base = time_base;
    timeline.sample_rate = sample_rate;
    timeline.first_timed = timestamp != AV_NOPTS_VALUE;
    timeline.first_time = timeline.first_timed ? timestamp : 0;
    timeline.anchor = timeline.first_time;
    timeline.samples_since_anchor = samples;
    return;
  }
  // expectedTime has to run before sample_rate changes, because it counts at the old rate: 24000
  // samples at 48000 move a millisecond anchor on by 500.
  if (sample_rate != timeline.sample_rate) {
    // The count goes on at the new rate from where the old one ended.
    timeline.anchor = expectedTime(timeline);
    timeline.samples_since_anchor = 0;
    timeline.sample_rate = sample_rate;
  }
  // A sound whose first frame has no timestamp is taken as it comes.
  if (timeline.first_timed && timestamp != AV_NOPTS_VALUE) {
    const int64_t expected = expectedTime(timeline);
    const int64_t time = followTimestamp(timeline.jumps, timestamp, expected, timeline.time_base);
    const int64_t off = subtractTimestamps(time, expected);
    // A smaller difference leaves the anchor alone, so a slow drift is measured in full and shifts
    // the sound once it passes the tolerance. In milliseconds, 1200 where 1000 was expected is 0.2
    // s late and is recorded.
    if (beyondTolerance(off, timeline.time_base)) {
      timeline.shifts.push_back(
          {track_pos, av_rescale_q(off, timeline.time_base, kMovieSampleBase)});
      // Without the new anchor the next frames would show the same gap and record it again.
      timeline.anchor = time;
      timeline.samples_since_anchor = 0;
    }
  }
  timeline.samples_since_anchor += samples;
}

void startSoundLaying(SoundLaying& laying, const SoundTimeline& timeline, const VideoStart& video) {
  laying = SoundLaying{};
  moveSoundLaying(laying, startOffset(timeline, video));
}

void moveSoundLaying(SoundLaying& laying, int64_t shift) {
  if (shift < 0) {
    laying.cut = subtractTimestamps(laying.cut, shift);
    return;
  }
  // A later start first uses up the pending cut, and the rest becomes silence: cut 500 with shift
  // 800 leaves cut 0 and moves movie_pos on by 300.
  const int64_t cancelled = std::min(laying.cut, shift);
  laying.cut -= cancelled;
  laying.movie_pos = addTimestamps(laying.movie_pos, shift - cancelled);
}

std::vector<SoundPiece> placeSound(const SoundTimeline& timeline, const VideoStart& video,
                                   int64_t track_length) {
  SoundLaying laying;
  startSoundLaying(laying, timeline, video);
  std::vector<SoundPiece> pieces;
  laySamples(laying, timeline, track_length, [&](int64_t from, int64_t to, int64_t movie_pos) {
    pieces.push_back({from, to, movie_pos});
  });
  return pieces;
}
