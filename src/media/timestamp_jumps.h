// Timestamps that jump. A recording cut and joined, or a broadcast whose clock is set anew,
// starts its timestamps afresh in mid-stream; MPEG-TS, MPEG-PS and Ogg streams say that they
// may do so. There, as the ffmpeg tool takes them, a timestamp that lies more than
// kTimestampJumpBackSeconds before where the stream was expected to go on, or more than
// kTimestampJumpSeconds either way from it, starts a new stretch that goes on from where the
// last one ended. In the other containers the timestamps are the file's own time line: only a
// jump of more than kLongestTimestampJumpSeconds is taken as broken data instead of a pause.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;

constexpr double kTimestampJumpBackSeconds = 0.1;
constexpr double kTimestampJumpSeconds = 10.0;
constexpr double kLongestTimestampJumpSeconds = 3600.0;

/// One stream's timestamps as they are followed across jumps.
struct TimestampJumps {
  /// The container says that its timestamps may start afresh.
  bool container_jumps = false;
  /// Added to every timestamp of the stream (in its time base) since the last jump.
  int64_t offset = 0;
};

/// Sums and differences of timestamps, held at the int64 range: damaged data can carry any
/// value.
inline int64_t addTimestamps(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}
inline int64_t subtractTimestamps(int64_t a, int64_t b) {
  int64_t difference;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
  return difference;
}

/// Follows the timestamps of a stream of the open container.
TimestampJumps timestampJumpsOf(const AVFormatContext& format_context);

/// The timestamp on the stream's time line: with the offset of the jumps so far, and, when it
/// jumps away from expected (where the stream was to go on, both in time_base), moved onto
/// expected, the offset changed to match.
int64_t followTimestamp(TimestampJumps& jumps, int64_t timestamp, int64_t expected,
                        AVRational time_base);
