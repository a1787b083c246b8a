#include "qvnplay/meter/recent_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/screen_picture.h"

namespace {

using Picture = ScreenPicture;

constexpr size_t kPictureLevels = 256 * 212 * 3;
const PictureArea kArea{8, 4, 20, 17};  // whole blocks of 8 and a rest

Picture greyPicture(uint8_t level) { return uniformPicture(level, level, level); }

// Each of the area's 20 x 17 x 3 = 1020 levels is off by the same amount, so 95 against 90 gives
// 25 x 1020 = 25500.
uint64_t uniformError(int a, int b) {
  return static_cast<uint64_t>((a - b) * (a - b)) * static_cast<uint64_t>(areaLevels(kArea));
}

TEST(RecentFrames, ClosestFrameWithinReachOfTheFlipTheNearestOfEquals) {
  // Frames 0 to 4, due at 0, 100, ..., 400 half T-states, of uniform levels; 1 and 2 alike.
  const int kLevels[] = {10, 50, 50, 90, 200};
  RecentFrames recent;
  for (int j = 0; j < 5; ++j)
    keepRecentFrame(recent, j, 100 * j, greyPicture(static_cast<uint8_t>(kLevels[j])).data(), kArea);
  struct Case {
    const char* name;
    int picture_level;
    int64_t around_half;
    int64_t reach_half;
    FrameMatch known;
    FrameMatch expected;
  } const kCases[] = {
      {"two alike, the one nearer a later flip", 50, 300, 400, {}, {2, 0}},
      {"two alike, the one nearer an earlier flip", 50, 0, 400, {}, {1, 0}},
      {"two alike and as near, the earlier", 50, 150, 400, {}, {1, 0}},
      {"the window ends before them", 50, 0, 50, {}, {0, uniformError(50, 10)}},
      {"nearest level", 95, 200, 200, {}, {3, uniformError(95, 90)}},
      {"a frame due after the flip", 200, 0, 400, {}, {4, 0}},
      {"the oldest", 10, 400, 400, {}, {0, 0}},
      {"a known error counts as measured", 50, 400, 400, {4, 0}, {4, 0}},
      {"none within reach: the nearest, before", 200, 140, 10, {}, {1, uniformError(200, 50)}},
      {"none within reach: the nearest, after", 10, 370, 10, {}, {4, uniformError(10, 200)}},
      {"none within reach, two as near: the earlier", 10, 250, 10, {}, {2, uniformError(10, 50)}},
      {"all before the window", 10, 1000, 10, {}, {4, uniformError(10, 200)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture picture = greyPicture(static_cast<uint8_t>(c.picture_level));
    const FrameMatch match =
        closestRecentFrame(recent, picture.data(), kArea, c.around_half, c.reach_half, c.known);
    EXPECT_EQ(match.frame, c.expected.frame);
    EXPECT_EQ(match.squared_error, c.expected.squared_error);
  }
}

TEST(RecentFrames, AFartherFrameCountsWhenCloserByMoreThanAHundredthOfADecibel) {
  // Frame 0 is black; frame 1 too but for `levels` colour levels of 100, due 100 half
  // T-states later. A picture of level 100 lies closer to frame 1 by that share of its error.
  const size_t kAreaLevels = static_cast<size_t>(areaLevels(kArea));  // 1020
  struct Case {
    const char* name;
    int levels;
    int64_t expected;
  } const kCases[] = {
      {"1 level of 1020: 0.004 dB", 1, 0},
      {"2 levels of 1020: 0.009 dB", 2, 0},
      {"3 levels of 1020: 0.013 dB", 3, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecentFrames recent;
    keepRecentFrame(recent, 0, 0, greyPicture(0).data(), kArea);
    Picture frame = greyPicture(0);
    const size_t first = (kArea.y * 256 + kArea.x) * 3;
    for (int i = 0; i < c.levels; ++i) frame[first + static_cast<size_t>(i)] = 100;
    keepRecentFrame(recent, 1, 100, frame.data(), kArea);
    const Picture picture = greyPicture(100);
    const FrameMatch match = closestRecentFrame(recent, picture.data(), kArea, 0, 200, {});
    EXPECT_EQ(match.frame, c.expected);
    EXPECT_EQ(match.squared_error,
              10000u * (kAreaLevels - static_cast<size_t>(c.expected * c.levels)));
  }
}

TEST(RecentFrames, FindsWhatTryingEveryFrameFinds) {
  // Noisy frames, each a mix of the one before and new noise, and pictures between them.
  RecentFrames recent;
  std::vector<Picture> frames;
  for (int j = 0; j < 8; ++j) {
    Picture frame = noisePicture(static_cast<uint32_t>(j + 1));
    if (j > 0)
      for (size_t i = 0; i < kPictureLevels; i += 3) frame[i] = frames.back()[i];
    frames.push_back(frame);
    keepRecentFrame(recent, j, 2 * j, frame.data(), kArea);
  }
  for (uint32_t seed = 20; seed < 28; ++seed) {
    SCOPED_TRACE(seed);
    Picture picture = noisePicture(seed);
    const Picture& base = frames[seed % frames.size()];
    for (size_t i = 0; i < kPictureLevels; i += 2) picture[i] = base[i];
    // Every frame in the order of their distance from the middle, 3.5, the earlier of two
    // as near first; a farther one counts when closer by more than 0.01 dB.
    const double closer = std::pow(10.0, -0.001);
    FrameMatch expected;
    for (const int j : {3, 4, 2, 5, 1, 6, 0, 7}) {
      const uint64_t error = areaSquaredError(picture.data(), frames[j].data(), kArea);
      if (expected.frame < 0 ||
          static_cast<double>(error) < closer * static_cast<double>(expected.squared_error))
        expected = {j, error};
    }
    const FrameMatch match = closestRecentFrame(recent, picture.data(), kArea, 7, 14, {});
    EXPECT_EQ(match.frame, expected.frame);
    EXPECT_EQ(match.squared_error, expected.squared_error);
  }
}

TEST(RecentFrames, ForgetsTheOldButTheLatestOfThem) {
  RecentFrames recent;
  for (int j = 0; j < 4; ++j) keepRecentFrame(recent, j, 100 * j, greyPicture(0).data(), kArea);
  // Frame 1 is the one due nearest to 150 before it.
  forgetFramesBefore(recent, 150);
  ASSERT_EQ(recent.frames.size(), 3u);
  EXPECT_EQ(recent.frames.front().frame, 1);
  forgetFramesBefore(recent, 1000);
  ASSERT_EQ(recent.frames.size(), 1u);
  EXPECT_EQ(recent.frames.front().frame, 3);
  // A forgotten frame's room is used again.
  keepRecentFrame(recent, 4, 400, greyPicture(7).data(), kArea);
  EXPECT_EQ(recent.frames.back().rgb[0], 7);
  EXPECT_FALSE(recent.frames.back().same_as_previous);
}

}  // namespace
