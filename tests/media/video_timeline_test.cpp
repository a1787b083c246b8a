/*
 * Checks which movie frame each decoded video frame falls on. The timestamps of a case run in
 * decoding order through one VideoTimeline, which stampVideoFrame turns into continuous times,
 * filling in missing ones from the frame rate; slotOfTime then rounds each time to a frame number
 * counted from the first frame.
 */
#include "media/video_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

/// The movie frames on which frames with these best-effort timestamps fall.
std::vector<int64_t> slotsOf(const std::vector<int64_t>& timestamps, AVRational frame_rate,
                             AVRational time_base, bool container_jumps = false) {
  VideoTimeline timeline;
  TimestampJumps jumps;
  jumps.container_jumps = container_jumps;
  startVideoTimeline(timeline, frame_rate, time_base, jumps);
  std::vector<int64_t> slots;
  // The order matters: a frame without a timestamp is placed after those stamped before it, so {0,
  // 40, none, 120} at 25 frames per second puts the third at 80 ms, slot 2.
  for (int64_t timestamp : timestamps)
    slots.push_back(slotOfTime(timeline, stampVideoFrame(timeline, timestamp), time_base));
  return slots;
}

TEST(VideoTimeline, PutsEachFrameOnTheMovieFrameNearestToItsTime) {
  constexpr int64_t kNone = AV_NOPTS_VALUE;
  struct Case {
    const char* name;
    std::vector<int64_t> timestamps;
    AVRational frame_rate;
    AVRational time_base;
    // When true, 12000 after 129000 is taken as 132000, one frame period on, and gets slot 2.
    bool container_jumps;
    // Slots may be negative: with no jump allowed, 12000 after a start at 126000 gives -114000 /
    // 3000 = -38, at 3000 ticks per frame.
    std::vector<int64_t> slots;
  } const kCases[] = {
      {"an even 30 frames per second, from 1.4 s", {126000, 129000, 132000, 135000},
       {30, 1}, {1, 90000}, true, {0, 1, 2, 3}},
      {"29.97 in milliseconds", {0, 33, 67, 100, 133, 167}, {30000, 1001}, {1, 1000}, false,
       {0, 1, 2, 3, 4, 5}},
      // Within half a frame period of the count: the count.
      {"jitter under half a frame", {0, 49, 66, 116, 130}, {30, 1}, {1, 1000}, false,
       {0, 1, 2, 3, 4}},
      {"half a frame rounds up", {0, 50, 150}, {10, 1}, {1, 1000}, false, {0, 1, 2}},
      {"30, then 15 frames per second", {0, 33, 67, 100, 167, 233}, {30, 1}, {1, 1000}, false,
       {0, 1, 2, 3, 5, 7}},
      {"a gap in the frames' count", {0, 2, 3, 4}, {12, 1}, {1, 12}, false, {0, 2, 3, 4}},
      {"no timestamps: the count", {kNone, kNone, kNone}, {30000, 1001}, {1, 1000}, false,
       {0, 1, 2}},
      {"a frame without one among others", {0, 40, kNone, 120}, {25, 1}, {1, 1000}, false,
       {0, 1, 2, 3}},
      {"a first frame without one", {kNone, 1040, 1080}, {25, 1}, {1, 1000}, false, {0, 1, 2}},
      // A transport stream whose clock starts anew: the frames go on.
      {"a clock set back", {126000, 129000, 12000, 15000}, {30, 1}, {1, 90000}, true,
       {0, 1, 2, 3}},
      {"a clock set back elsewhere: frames fall back", {126000, 129000, 12000}, {30, 1},
       {1, 90000}, false, {0, 1, -38}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slotsOf(c.timestamps, c.frame_rate, c.time_base, c.container_jumps), c.slots);
  }
}

}  // namespace
