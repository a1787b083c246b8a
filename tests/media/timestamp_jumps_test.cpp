/*
 * Checks how followTimestamp turns raw timestamps into one continuous clock. A timestamp is moved
 * by the offset kept in TimestampJumps; when it then lies too far from its expected place, the
 * offset is replaced so that the result lands on that place.
 */
#include "media/timestamp_jumps.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr AVRational kMilliseconds{1, 1000};

TEST(TimestampJumps, FollowsJumpsAsTheFfmpegToolTakesThem) {
  struct Case {
    const char* name;
    bool container_jumps;
    int64_t timestamp;
    int64_t expected_at;
    int64_t followed;
    // Offset left after the call. On a jump it is expected_at - timestamp, as in 5000 - 15100 =
    // -10100; for the damaged values that difference overflows and is held at INT64_MIN.
    int64_t offset;
  } const kCases[] = {
      {"on time", true, 5000, 5000, 5000, 0},
      {"a frame late", true, 5040, 5000, 5040, 0},
      {"a pause under 10 s where timestamps may jump", true, 14900, 5000, 14900, 0},
      {"ahead by more than 10 s there: a new stretch", true, 15100, 5000, 5000, -10100},
      {"back by 0.1 s there", true, 4900, 5000, 4900, 0},
      {"back by more than 0.1 s there: a new stretch", true, 4899, 5000, 5000, 101},
      {"back by an hour elsewhere", false, 5000, 3605000, 5000, 0},
      {"ahead by an hour elsewhere", false, 3605000, 5000, 3605000, 0},
      {"ahead by more than an hour elsewhere", false, 3605001, 5000, 5000, -3600001},
      {"damaged values", false, INT64_MAX, INT64_MIN, INT64_MIN, INT64_MIN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TimestampJumps jumps;
    jumps.container_jumps = c.container_jumps;
    EXPECT_EQ(followTimestamp(jumps, c.timestamp, c.expected_at, kMilliseconds), c.followed);
    EXPECT_EQ(jumps.offset, c.offset);
  }
}

TEST(TimestampJumps, KeepsTheOffsetOfAJumpForTheStretchAfterIt) {
  TimestampJumps jumps;
  jumps.container_jumps = true;
  // A recording joined to one whose clock starts again at 1.4 s.
  EXPECT_EQ(followTimestamp(jumps, 1400, 3000, kMilliseconds), 3000);
  EXPECT_EQ(followTimestamp(jumps, 1440, 3040, kMilliseconds), 3040);
  // With the offset 3000 - 1400 = 1600, 1520 becomes 3120, too little past 3080 to count as a new
  // jump.
  EXPECT_EQ(followTimestamp(jumps, 1520, 3080, kMilliseconds), 3120);
}

}  // namespace
