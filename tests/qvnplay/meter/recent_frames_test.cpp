/*
 * Checks the search for the kept frame nearest to a picture, by squared error over one area, among
 * the frames due in a time window. The tests keep frames in the order of their due times, then ask
 * for the closest or drop the old ones. Expected matches come from levels simple enough to reckon
 * by hand, or from measuring every frame in turn. Of two equally near frames the later is
 * expected.
 */
#include "qvnplay/meter/recent_frames.h"

#include <gtest/gtest.h>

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

TEST(RecentFrames, ClosestFrameOfTheWindowTheLaterOfEquals) {
  // Frames 0 to 4, due at 0, 100, ..., 400 half T-states, of uniform levels; 1 and 2 alike.
  const int kLevels[] = {10, 50, 50, 90, 200};
  RecentFrames recent;
  for (int j = 0; j < 5; ++j)
    keepRecentFrame(recent, j, 100 * j, greyPicture(static_cast<uint8_t>(kLevels[j])).data(), kArea);
  // Frame 4 is really at level 200, far from the 50 it is matched with, so getting its error of 0
  // back shows that a known error is not measured again. In the last case frame 4 would fit
  // exactly, but it is due at 400, after the window, so frame 3 answers.
  struct Case {
    const char* name;
    int picture_level;
    int64_t from_half;
    int64_t to_half;
    FrameMatch known;
    FrameMatch expected;
  } const kCases[] = {
      {"two alike, the later", 50, 0, 400, {}, {2, 0}},
      {"the window ends before the later", 50, 0, 150, {}, {1, 0}},
      {"nearest level", 95, 0, 300, {}, {3, uniformError(95, 90)}},
      {"the oldest", 10, 0, 400, {}, {0, 0}},
      {"a known error counts as measured", 50, 0, 400, {4, 0}, {4, 0}},
      {"none due in the window: the last before it", 200, 350, 360, {}, {3, uniformError(200, 90)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture picture = greyPicture(static_cast<uint8_t>(c.picture_level));
    const FrameMatch match =
        closestRecentFrame(recent, picture.data(), kArea, c.from_half, c.to_half, c.known);
    EXPECT_EQ(match.frame, c.expected.frame);
    EXPECT_EQ(match.squared_error, c.expected.squared_error);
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
    keepRecentFrame(recent, j, j, frame.data(), kArea);
  }
  for (uint32_t seed = 20; seed < 28; ++seed) {
    SCOPED_TRACE(seed);
    Picture picture = noisePicture(seed);
    const Picture& base = frames[seed % frames.size()];
    // Seeds 20 to 27 take frames 4 to 7 and then 0 to 3 as their base, so each frame is once the
    // one sharing these levels.
    for (size_t i = 0; i < kPictureLevels; i += 2) picture[i] = base[i];
    FrameMatch expected;
    for (int j = 0; j < 8; ++j) {
      const uint64_t error = areaSquaredError(picture.data(), frames[j].data(), kArea);
      // The <= lets the later of equal frames win, as the search must.
      if (error <= expected.squared_error) expected = {j, error};
    }
    const FrameMatch match = closestRecentFrame(recent, picture.data(), kArea, 0, 7, {});
    EXPECT_EQ(match.frame, expected.frame);
    EXPECT_EQ(match.squared_error, expected.squared_error);
  }
}

TEST(RecentFrames, ForgetsTheOldButKeepsTheLatest) {
  RecentFrames recent;
  for (int j = 0; j < 4; ++j) keepRecentFrame(recent, j, 100 * j, greyPicture(0).data(), kArea);
  forgetFramesBefore(recent, 150);
  ASSERT_EQ(recent.frames.size(), 2u);
  EXPECT_EQ(recent.frames.front().frame, 2);
  // Every frame is due before 1000, yet the latest stays.
  forgetFramesBefore(recent, 1000);
  ASSERT_EQ(recent.frames.size(), 1u);
  EXPECT_EQ(recent.frames.front().frame, 3);
  // A forgotten frame's room is used again.
  keepRecentFrame(recent, 4, 400, greyPicture(7).data(), kArea);
  EXPECT_EQ(recent.frames.back().rgb[0], 7);
  // Frames 0 to 3 were all black, so a flag left over in the reused room would show here.
  EXPECT_FALSE(recent.frames.back().same_as_previous);
}

}  // namespace
