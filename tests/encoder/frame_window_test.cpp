#include "encoder/frame_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "picture/vram_image.h"

namespace {

// Keeps a frame whose canvas is one grey level all over and whose picture and result are
// that level too.
void keepGreyFrame(FrameWindow& window, uint8_t level, size_t result_bytes) {
  auto canvas = std::make_unique<Canvas>();
  canvas->bytes.fill(level);
  std::vector<uint8_t> picture(kPictureBufferBytes, level);
  std::vector<uint8_t> result(result_bytes, level);
  keepWindowFrame(window, PipelineFrame{.canvas = canvas.get(),
                                        .picture = picture.data(),
                                        .result = result.data()});
}

// The window keeps the newest frames whole and a longer run of them reduced; the difference
// of two grey frames is the square of their levels' difference, and of a frame no longer
// held nothing is told.
TEST(FrameWindow, KeepsTheNewestFramesAndTellsTheirDifferences) {
  constexpr size_t kResultBytes = 8;
  FrameWindow window;
  ASSERT_TRUE(startFrameWindow(window, 2, 4, kResultBytes));
  for (uint8_t level : {10, 20, 40, 70, 110}) keepGreyFrame(window, level, kResultBytes);
  EXPECT_EQ(window.end, 5);

  EXPECT_EQ(drawableFrame(window, 2), nullptr);
  const DrawableFrame* newest = drawableFrame(window, 4);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->canvas->bytes[kCanvasBytes - 1], 110);
  EXPECT_EQ(newest->picture[kVramImageBytes - 1], 110);
  EXPECT_EQ(static_cast<const uint8_t*>(newest->result.get())[kResultBytes - 1], 110);
  EXPECT_EQ(drawableFrame(window, 5), nullptr);

  EXPECT_FALSE(holdsReducedFrame(window, 0));
  EXPECT_TRUE(holdsReducedFrame(window, 1));
  EXPECT_DOUBLE_EQ(frameDifference(window, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(frameDifference(window, 1, 2), 400.0);
  EXPECT_DOUBLE_EQ(frameDifference(window, 4, 2), 4900.0);
  // Asked again, the difference is the one measured.
  EXPECT_DOUBLE_EQ(frameDifference(window, 2, 4), 4900.0);
  EXPECT_DOUBLE_EQ(frameDifference(window, 0, 1), -1.0);
  EXPECT_DOUBLE_EQ(frameDifference(window, 4, 5), -1.0);
}

}  // namespace
