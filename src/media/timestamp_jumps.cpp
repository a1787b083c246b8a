/*
 * Keeps a stream's timestamps on one continuous line through an offset that changes when a
 * timestamp lands too far from the expected time; how far is too far depends on the demuxer's
 * AVFMT_TS_DISCONT flag.
 */
#include "media/timestamp_jumps.h"

extern "C" {
#include <libavformat/avformat.h>
}

TimestampJumps timestampJumpsOf(const AVFormatContext& format_context) {
  TimestampJumps jumps;
  jumps.container_jumps =
      format_context.iformat != nullptr && (format_context.iformat->flags & AVFMT_TS_DISCONT) != 0;
  return jumps;
}

int64_t followTimestamp(TimestampJumps& jumps, int64_t timestamp, int64_t expected,
                        AVRational time_base) {
  const int64_t followed = addTimestamps(timestamp, jumps.offset);
  const double seconds_off =
      static_cast<double>(subtractTimestamps(followed, expected)) * av_q2d(time_base);
  const bool jumped = jumps.container_jumps ? seconds_off < -kTimestampJumpBackSeconds ||
                                                  seconds_off > kTimestampJumpSeconds
                                            : seconds_off < -kLongestTimestampJumpSeconds ||
                                                  seconds_off > kLongestTimestampJumpSeconds;
  if (!jumped) return followed;
  // Taken from the raw timestamp, so it replaces the old offset: expected 9000 and timestamp 100
  // give 8900, and a following 140 becomes 9040.
  jumps.offset = subtractTimestamps(expected, timestamp);
  return expected;
}
