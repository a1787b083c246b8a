#include "media/video_timeline.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

/// Where the next frame would lie if it came a movie frame after the last: counted from the
/// last frame that had a timestamp, so that no rounding adds up over frames without one.
int64_t expectedStamp(const VideoTimeline& timeline) {
  if (timeline.frames == 0) return 0;
  return addTimestamps(timeline.anchor_stamp,
                       av_rescale_q(timeline.frames_since_anchor + 1, av_inv_q(timeline.frame_rate),
                                    timeline.time_base));
}

}  // namespace

void startVideoTimeline(VideoTimeline& timeline, AVRational frame_rate, AVRational time_base,
                        const TimestampJumps& jumps) {
  timeline = VideoTimeline{};
  // The run refuses a rate that is no positive number before any frame is stamped.
  timeline.frame_rate = frame_rate.num > 0 && frame_rate.den > 0 ? frame_rate : AVRational{1, 1};
  timeline.time_base = time_base;
  timeline.jumps = jumps;
}

int64_t stampVideoFrame(VideoTimeline& timeline, int64_t best_effort_timestamp) {
  const int64_t expected = expectedStamp(timeline);
  const bool first = timeline.frames++ == 0;
  if (best_effort_timestamp == AV_NOPTS_VALUE) {
    // The first frame starts the movie whatever its time; the count goes on from it.
    if (!first) ++timeline.frames_since_anchor;
    return expected;
  }
  if (!timeline.origin_known) {
    timeline.origin_known = true;
    timeline.origin = subtractTimestamps(best_effort_timestamp, expected);
  }
  const int64_t time =
      followTimestamp(timeline.jumps, best_effort_timestamp,
                      addTimestamps(timeline.origin, expected), timeline.time_base);
  timeline.anchor_stamp = subtractTimestamps(time, timeline.origin);
  timeline.frames_since_anchor = 0;
  return timeline.anchor_stamp;
}

int64_t slotOfTime(VideoTimeline& timeline, int64_t time, AVRational time_base) {
  timeline.last_slot =
      av_rescale_q_rnd(time, time_base, av_inv_q(timeline.frame_rate),
                       static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  return timeline.last_slot;
}
