/*
 * Runs a short generated video through the path from opened source to finished picture. One
 * source, canvas and picture buffer serve three successive calls, each taking the next frame, so
 * their order matters: screen 8, screen 12, then the end of the video.
 */
#include "picture/next_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/media_fixture.h"
#include "picture/canvas_painting.h"
#include "picture/yjk_table.h"
#include "platform/wide_text.h"
#include "support/fixture_video.h"

namespace {

// The output fills the screen from its top left corner, leaving no margin, so the test can check
// every byte against red.
ConversionSettings fullScreenSettings(bool screen8) {
  ConversionSettings settings;
  settings.output_width = kScreenWidth;
  settings.output_height = kScreenHeight;
  settings.position_x = 0;
  settings.position_y = 0;
  settings.screen8 = screen8;
  return settings;
}

TEST(NextPictureTest, ConvertsEachFrameInTheChosenModeUntilTheVideoEnds) {
  // Two frames of pure red, stored losslessly so that the canvas holds exactly (255, 0, 0).
  const std::string folder = makeTestFolder("next-picture");
  const std::string path = folder + "/red.nut";
  // Five frames a second for 0.4 seconds give the two frames.
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=256x212:r=5:d=0.4",
                                   "-c:v", "rawvideo", "-pix_fmt", "rgb24"},
                                  path));
  MediaSource source;
  SourceGuard guard{source};
  ASSERT_EQ(openMediaSource(utf8ToWide(path).c_str(), source, MediaKind::Video), 0);
  allocateFrameAndPacket(source);
  buildYjkTable();
  auto canvas = makeBlackCanvas();
  std::vector<uint8_t> picture = makeStainedPicture();
  auto convertNext = [&](bool screen8) {
    return convertNextFrame(source, fullScreenSettings(screen8), *canvas, asVramImage(picture));
  };

  ASSERT_EQ(convertNext(true), 0);
  EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t b) { return b == 0x1C; }))
      << "screen 8 red is 0x1C everywhere";

  ASSERT_EQ(convertNext(false), 0);
  // Red 31 gives Y 7, J 23, K -7: each byte is 7 * 8 plus three chroma bits, so K's low bits (1)
  // make 0x39.
  const uint8_t kRedGroup[4] = {0x39, 0x3F, 0x3F, 0x3A};
  for (int p = 0; p < kVramImageBytes; ++p) {
    ASSERT_EQ(picture[p], kRedGroup[p % 4]) << "screen 12 byte " << p;
  }

  // No third frame: the previous picture stays as it was, byte for byte.
  std::vector<uint8_t> before = makeStainedPicture(0x5A);
  // 0x5A occurs in neither red picture, so a stray write would show.
  picture = before;
  EXPECT_EQ(convertNext(true), -1);
  EXPECT_EQ(picture, before);
  std::filesystem::remove_all(folder);
}

}  // namespace
