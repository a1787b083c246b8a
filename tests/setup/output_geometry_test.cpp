/*
 * Checks with tables of cases how a picture is fitted to a screen of 256 by 212 pixels and where
 * it is placed. computeOutputGeometry takes its wishes from a ConversionSettings and writes size
 * and position back into it, so each case starts from new settings. frameRectangle works from
 * settings filled that way, so the last test calls computeOutputGeometry first.
 */
#include "setup/output_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A row of the first two tables: name, source size and settings go in, the last four numbers are
// expected.
struct Case {
  const char* name;
  int source_width;
  int source_height;
  double scale;
  bool aspect;
  bool screen8;
  // -1 means not given. A width of -1 is enough to have both sides computed: -1,50 still yields
  // 256x192.
  int given_width;
  int given_height;
  // For a refused size these are the numbers in the message, and x and y are not read.
  int width;
  int height;
  int x;
  int y;
};

ConversionSettings settingsFor(const Case& c) {
  ConversionSettings settings;
  settings.scale = c.scale;
  settings.aspect_correction = c.aspect;
  settings.screen8 = c.screen8;
  settings.output_width = c.given_width;
  settings.output_height = c.given_height;
  return settings;
}

}  // namespace

TEST(OutputGeometry, FitsSizesAndPositions) {
  // The tighter side sets the fit: 640x480 shrinks by 0.4 to 256x192, and y is (212 - 192) / 2 =
  // 10. Without screen8, x is rounded down to a multiple of 4: a width of 116 leaves 70, which
  // becomes 68. A given width of 250 is kept, but its x of 3 becomes 0.
  const Case kCases[] = {
      {"640x480", 640, 480, 1.0, false, false, -1, -1, 256, 192, 0, 10},
      {"640x480 /a", 640, 480, 1.0, true, false, -1, -1, 248, 211, 4, 0},
      {"640x480 /a /sc8", 640, 480, 1.0, true, true, -1, -1, 249, 212, 3, 0},
      {"720x480 /a", 720, 480, 1.0, true, false, -1, -1, 256, 193, 0, 9},
      {"1920x1080", 1920, 1080, 1.0, false, false, -1, -1, 256, 144, 0, 34},
      {"1920x1080 50%", 1920, 1080, 0.5, false, false, -1, -1, 180, 101, 36, 55},
      {"1920x1080 50% /sc8", 1920, 1080, 0.5, false, true, -1, -1, 181, 102, 37, 55},
      {"720x1280", 720, 1280, 1.0, false, false, -1, -1, 116, 206, 68, 3},
      {"256x212", 256, 212, 1.0, false, false, -1, -1, 256, 212, 0, 0},
      {"512x424", 512, 424, 1.0, false, false, -1, -1, 256, 212, 0, 0},
      {"10x2000 /sc8", 10, 2000, 1.0, false, true, -1, -1, 1, 200, 127, 6},
      {"/size 256,212", 640, 480, 1.0, false, false, 256, 212, 256, 212, 0, 0},
      {"/size 250,100", 640, 480, 1.0, true, false, 250, 100, 250, 100, 0, 56},
      {"/size 250,100 /sc8", 640, 480, 1.0, false, true, 250, 100, 250, 100, 3, 56},
      {"/size -1,50", 640, 480, 1.0, false, false, -1, 50, 256, 192, 0, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings = settingsFor(c);
    testing::internal::CaptureStdout();
    // A failure ends the whole test, not just this case.
    ASSERT_EQ(computeOutputGeometry(settings, c.source_width, c.source_height), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings.output_width, c.width);
    EXPECT_EQ(settings.output_height, c.height);
    EXPECT_EQ(settings.position_x, c.x);
    EXPECT_EQ(settings.position_y, c.y);
    EXPECT_EQ(printed, "output size:" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                           "\noutput position:" + std::to_string(c.x) + "x" +
                           std::to_string(c.y) + "\n");
  }
}

TEST(OutputGeometry, RefusesSizesOutsideTheScreen) {
  // Refused computed sizes are reported as 0,0, a refused /size with its own numbers. 10x2000
  // would be about 1 column wide, which leaves 0 in whole groups of 4 columns.
  const Case kCases[] = {
      {"/scale 0", 640, 480, 0.0, false, false, -1, -1, 0, 0, 0, 0},
      {"negative scale", 640, 480, -0.5, false, false, -1, -1, 0, 0, 0, 0},
      {"10x2000 screen 12", 10, 2000, 1.0, false, false, -1, -1, 0, 0, 0, 0},
      {"/a below 7 lines", 640, 6, 1.0, true, false, -1, -1, 0, 0, 0, 0},
      {"width 0", 0, 480, 1.0, false, false, -1, -1, 0, 0, 0, 0},
      {"height 0", 640, 0, 1.0, false, false, -1, -1, 0, 0, 0, 0},
      // 8/7 of these heights lies beyond the int range.
      {"/a with the tallest height", 640, INT32_MAX, 1.0, true, false, -1, -1, 0, 0, 0, 0},
      {"/a with a negative height", 640, INT32_MIN + 1, 1.0, true, false, -1, -1, 0, 0, 0, 0},
      {"negative width", -640, 480, 1.0, false, false, -1, -1, 0, 0, 0, 0},
      {"/size 257,10", 640, 480, 1.0, false, false, 257, 10, 257, 10, 0, 0},
      {"/size 0,10", 640, 480, 1.0, false, false, 0, 10, 0, 10, 0, 0},
      {"/size 10,213", 640, 480, 1.0, false, false, 10, 213, 10, 213, 0, 0},
      {"/size 10,-5", 640, 480, 1.0, false, false, 10, -5, 10, -5, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings = settingsFor(c);
    testing::internal::CaptureStdout();
    EXPECT_EQ(computeOutputGeometry(settings, c.source_width, c.source_height), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "無効なサイズ指定です(" + std::to_string(c.width) + "," +
                  std::to_string(c.height) + ")\n");
  }
}

// A frame of another shape than the picture the rectangle was fitted to keeps its own
// proportions inside the rectangle; one of the same shape, at any size, fills it.
TEST(OutputGeometry, PlacesAFrameOfAnotherShapeInsideTheRectangle) {
  // Hides the Case above, as two sizes go in here: the picture that sets the rectangle and the
  // frame placed in it.
  const struct Case {
    const char* name;
    int picture_width, picture_height;  // fitted to first
    bool aspect, screen8;
    int given_width, given_height;
    int frame_width, frame_height;
    CanvasRect expected;
  } kCases[] = {
      {"4:3, then 4:3 smaller", 640, 480, false, false, -1, -1, 320, 240, {0, 10, 256, 192}},
      {"4:3, then 16:9", 640, 480, false, false, -1, -1, 320, 180, {0, 34, 256, 144}},
      {"16:9, then 4:3", 1280, 720, false, false, -1, -1, 640, 480, {32, 34, 192, 144}},
      // Screen 12 keeps whole groups of 4 columns; screen 8 takes any column.
      {"16:9, then 5:4", 1280, 720, false, false, -1, -1, 500, 400, {36, 34, 180, 144}},
      {"16:9, then 5:4, screen 8", 1280, 720, false, true, -1, -1, 500, 400,
       {38, 34, 180, 144}},
      {"16:9, then 1:1, screen 8", 1280, 720, false, true, -1, -1, 300, 300, {56, 34, 144, 144}},
      // The stretch of /a (8/7 taller) holds for the later part too.
      {"4:3 /a, then 16:9", 640, 480, true, false, -1, -1, 640, 360, {4, 26, 248, 158}},
      // So does the one of a size given with /size.
      {"/size 200,100 for 4:3, then 16:9", 640, 480, false, true, 200, 100, 640, 360,
       {28, 68, 200, 75}},
      {"a very tall frame", 640, 480, false, false, -1, -1, 2, 4000, {124, 10, 4, 192}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings;
    settings.aspect_correction = c.aspect;
    settings.screen8 = c.screen8;
    settings.output_width = c.given_width;
    settings.output_height = c.given_height;
    testing::internal::CaptureStdout();
    ASSERT_EQ(computeOutputGeometry(settings, c.picture_width, c.picture_height), 0);
    // The text is not needed, but the capture must end before the next case starts one.
    testing::internal::GetCapturedStdout();
    const CanvasRect got = frameRectangle(settings, c.frame_width, c.frame_height);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}
