// The video's frames on the movie's time line. Each decoded frame gets its time since the
// video's first frame, from its best-effort timestamp (the presentation time that players go
// by, or the decoding time where a container has no other) followed across jumps; and each
// time falls on the movie frame nearest to it, as FFmpeg's fps filter rounds (halves away
// from zero). Frames within half a frame period of their count fall on their count.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/timestamp_jumps.h"

struct VideoTimeline {
  /// Frames per second of the movie, and the time base of the stream's timestamps.
  AVRational frame_rate{0, 1};
  AVRational time_base{0, 1};
  TimestampJumps jumps;
  /// The time (time_base) of the movie's start: the first frame's timestamp.
  bool origin_known = false;
  int64_t origin = 0;
  /// Frames stamped so far; the time since the origin of the last one that had a timestamp
  /// (or of the first frame, when it had none), and the frames without one since.
  int64_t frames = 0;
  int64_t anchor_stamp = 0;
  int64_t frames_since_anchor = 0;
  /// The movie frame on which the last frame out of the decoder (or the filter graph) fell.
  int64_t last_slot = -1;
  /// The decoder has given its last frame.
  bool decoding_ended = false;
};

/// Starts the time line of a video stream for a movie at frame_rate.
void startVideoTimeline(VideoTimeline& timeline, AVRational frame_rate, AVRational time_base,
                        const TimestampJumps& jumps);

/// The time since the origin (time_base) of the next decoded frame, whose best-effort
/// timestamp is given: a frame without one comes a movie frame period after the one before.
int64_t stampVideoFrame(VideoTimeline& timeline, int64_t best_effort_timestamp);

/// The movie frame nearest to a time since the origin in time_base; notes it as the last.
int64_t slotOfTime(VideoTimeline& timeline, int64_t time, AVRational time_base);
