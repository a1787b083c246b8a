#include "media/video_fetch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/media_fixture.h"
#include "platform/wide_text.h"
#include "setup/output_geometry.h"
#include "support/fixture_video.h"

namespace {

/// Ten frames whose red level climbs by 25 per frame (0, 25, ... 225) on green 128, so that
/// both the count and the order of the delivered frames can be read back.
const char* const kRampVideo =
    "color=c=black:s=64x48:r=10:d=1,format=rgb24,geq=r='N*25':g=128:b=64";
constexpr int kRampFrames = 10;
constexpr int kRampStep = 25;

class VideoFetchTest : public MediaFixtureTest {
 protected:
  static void SetUpTestSuite() { useFolder("video-fetch"); }

  void open(const std::string& file) {
    ASSERT_EQ(openMediaSource(utf8ToWide(file).c_str(), source_, MediaKind::Video), 0);
    allocateFrameAndPacket(source_);
    canvas_->bytes.fill(0);
  }

  void placeAt(int w, int h, int x, int y) {
    settings_.output_width = w;
    settings_.output_height = h;
    settings_.position_x = x;
    settings_.position_y = y;
  }

  const uint8_t* pixel(int x, int y) const {
    return canvas_->bytes.data() + kCanvasRowBytes * y + kCanvasPixelBytes * x;
  }

  /// Every byte outside the output rectangle is still zero.
  bool borderIsBlack() const {
    for (int y = 0; y < kCanvasHeight; ++y) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const bool inside = x >= settings_.position_x &&
                            x < settings_.position_x + settings_.output_width &&
                            y >= settings_.position_y &&
                            y < settings_.position_y + settings_.output_height;
        const uint8_t* p = pixel(x, y);
        if (!inside && (p[0] | p[1] | p[2]) != 0) return false;
      }
    }
    return true;
  }

  /// Fetches until the video ends; returns the red level at the middle of every frame.
  std::vector<int> fetchAllReds() {
    std::vector<int> reds;
    const int mid_x = settings_.position_x + settings_.output_width / 2;
    const int mid_y = settings_.position_y + settings_.output_height / 2;
    while (fetchVideoFrame(source_, settings_, *canvas_) == 0 && reds.size() < 100) {
      reds.push_back(pixel(mid_x, mid_y)[0]);
    }
    return reds;
  }

  MediaSource source_;
  SourceGuard guard_{source_};
  ConversionSettings settings_;
  std::unique_ptr<Canvas> canvas_ = std::make_unique<Canvas>();
};


TEST_F(VideoFetchTest, DeliversEveryEncodedFrameInOrderFromEveryContainer) {
  // Codecs that hold frames back for reordering (B-frames, VP9's hidden reference frames)
  // give their last frames only when the decoder is drained at the end of the file.
  struct Case {
    const char* file;
    std::vector<std::string> codecs;
  } kCases[] = {
      {"h264_bframes.mp4", {"-c:v", "libx264", "-bf", "3", "-c:a", "aac"}},
      {"h264_bframes.ts", {"-c:v", "libx264", "-bf", "2", "-c:a", "mp2"}},
      {"mpeg4_bframes.avi", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "2", "-c:a", "libmp3lame"}},
      {"mpeg4.mkv", {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "flac"}},
      {"vp9.webm", {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-c:a", "libopus"}},
      // An odd size in 10-bit 4:2:2, and pictures with an alpha plane: formats that the
      // scaler must take from each frame.
      {"h264_422_10bit.mkv",
       {"-pix_fmt", "yuv422p10le", "-c:v", "libx264", "-bf", "3", "-c:a", "flac"}},
      {"png_alpha_33x17.mov",
       {"-vf", "scale=33:17", "-pix_fmt", "rgba", "-c:v", "png", "-c:a", "pcm_s16le"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string file = fixture(
        c.file, joinArgs({lavfi(kRampVideo), lavfi("sine=r=48000:d=1"), {"-pix_fmt", "yuv420p"},
                          c.codecs}));
    releaseSource(source_);
    ASSERT_NO_FATAL_FAILURE(open(file));
    placeAt(64, 48, 96, 82);
    const std::vector<int> reds = fetchAllReds();
    ASSERT_EQ(reds.size(), static_cast<size_t>(kRampFrames));
    for (int n = 0; n < kRampFrames; ++n) EXPECT_NEAR(reds[n], n * kRampStep, 10) << "frame " << n;
    EXPECT_TRUE(borderIsBlack());

    // After the end the canvas keeps the last frame, however often the fetch is asked.
    const auto last = canvas_->bytes;
    EXPECT_EQ(fetchVideoFrame(source_, settings_, *canvas_), -1);
    EXPECT_EQ(fetchVideoFrame(source_, settings_, *canvas_), -1);
    EXPECT_TRUE(canvas_->bytes == last);
  }
}

TEST_F(VideoFetchTest, CopiesAnUnscaledPictureExactlyIntoTheOutputRectangle) {
  const std::string picture = "testsrc2=s=8x6:r=10:d=0.2";
  const std::string file = fixture(
      "rgb.nut", joinArgs({lavfi(picture), {"-c:v", "rawvideo", "-pix_fmt", "rgb24"}}));
  const std::string raw =
      fixture("rgb.raw", joinArgs({lavfi(picture), {"-f", "rawvideo", "-pix_fmt", "rgb24"}}));
  std::ifstream in(raw, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(expected.size(), 8u * 6 * 3);

  ASSERT_NO_FATAL_FAILURE(open(file));
  placeAt(8, 6, 5, 7);
  ASSERT_EQ(fetchVideoFrame(source_, settings_, *canvas_), 0);
  for (int y = 0; y < 6; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixel(5, 7 + y)), 8 * 3),
              expected.substr(static_cast<size_t>(y) * 8 * 3, 8 * 3));
  }
  EXPECT_TRUE(borderIsBlack());
}

TEST_F(VideoFetchTest, StretchesToTheOutputSizeAndLeavesTheBorderBlack) {
  const std::string file = fixture(
      "flat.nut", joinArgs({lavfi("color=c=0x40A0E0:s=40x30:r=10:d=0.2"),
                            {"-c:v", "rawvideo", "-pix_fmt", "rgb24"}}));
  struct Case {
    int w, h, x, y;
  } kCases[] = {
      {256, 212, 0, 0},  // the whole canvas
      {7, 5, 3, 2},      // a width that is no multiple of 4, as screen 8 allows
      {100, 3, 156, 209},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    releaseSource(source_);
    ASSERT_NO_FATAL_FAILURE(open(file));
    placeAt(c.w, c.h, c.x, c.y);
    ASSERT_EQ(fetchVideoFrame(source_, settings_, *canvas_), 0);
    int off_colour = 0;
    for (int y = c.y; y < c.y + c.h; ++y) {
      for (int x = c.x; x < c.x + c.w; ++x) {
        const uint8_t* p = pixel(x, y);
        if (std::abs(p[0] - 0x40) > 2 || std::abs(p[1] - 0xA0) > 2 || std::abs(p[2] - 0xE0) > 2) {
          ++off_colour;
        }
      }
    }
    EXPECT_EQ(off_colour, 0);
    EXPECT_TRUE(borderIsBlack());
  }
}

TEST_F(VideoFetchTest, FollowsAPictureSizeChangeInMidStream) {
  // Two H.264 streams of different sizes, one after the other in one elementary stream.
  const std::string large = fixture(
      "red.h264", joinArgs({lavfi("color=c=red:s=64x48:r=10:d=0.5"), {"-c:v", "libx264", "-bf", "2"}}));
  const std::string small = fixture(
      "blue.h264", joinArgs({lavfi("color=c=blue:s=32x24:r=10:d=0.5"), {"-c:v", "libx264", "-bf", "2"}}));
  const std::string joined = joinFiles(large, small, "joined.h264");
  ASSERT_NO_FATAL_FAILURE(open(joined));
  placeAt(20, 15, 40, 50);
  std::vector<int> blues;
  while (fetchVideoFrame(source_, settings_, *canvas_) == 0 && blues.size() < 100) {
    blues.push_back(pixel(50, 57)[2]);
    EXPECT_TRUE(borderIsBlack());
  }
  ASSERT_EQ(blues.size(), 10u);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(blues[n] > 128, n >= 5) << "frame " << n;
}

// A transport stream whose second part has another shape than the first: the second part
// keeps its own proportions inside the rectangle that was fitted to the first, with black
// bars, and is not stretched over it.
TEST_F(VideoFetchTest, APartOfAnotherShapeKeepsItsProportionsInsideTheRectangle) {
  const struct Case {
    const char* name;
    const char* first;   // red
    const char* second;  // blue
    int first_width, first_height;
    CanvasRect second_place;
  } kCases[] = {
      {"4:3, then 16:9: bars above and below", "640x480", "320x180", 640, 480,
       {0, 34, 256, 144}},
      {"16:9, then 4:3: bars left and right", "1280x720", "640x480", 1280, 720,
       {32, 34, 192, 144}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto part = [&](const char* name, const char* colour, const char* size) {
      return fixture(name, joinArgs({lavfi(std::string("color=c=") + colour + ":s=" + size +
                                           ":r=10:d=0.5"),
                                     {"-c:v", "libx264", "-bf", "2", "-f", "mpegts"}}));
    };
    const std::string joined = joinFiles(part("first.ts", "red", c.first),
                                         part("second.ts", "blue", c.second), "joined.ts");
    releaseSource(source_);
    ASSERT_NO_FATAL_FAILURE(open(joined));
    settings_ = ConversionSettings{};
    testing::internal::CaptureStdout();
    ASSERT_EQ(computeOutputGeometry(settings_, c.first_width, c.first_height), 0);
    testing::internal::GetCapturedStdout();
    int frames = 0;
    while (fetchVideoFrame(source_, settings_, *canvas_) == 0 && frames < 100) {
      SCOPED_TRACE(frames);
      // The first part fills the whole rectangle; the second its own part of it.
      const CanvasRect place =
          frames < 5 ? CanvasRect{settings_.position_x, settings_.position_y,
                                  settings_.output_width, settings_.output_height}
                     : c.second_place;
      int wrong = 0;
      for (int y = settings_.position_y; y < settings_.position_y + settings_.output_height; ++y) {
        for (int x = settings_.position_x; x < settings_.position_x + settings_.output_width;
             ++x) {
          const uint8_t* p = pixel(x, y);
          const bool inside = x >= place.x && x < place.x + place.width && y >= place.y &&
                              y < place.y + place.height;
          const bool red = p[0] > 200 && p[2] < 60;
          const bool blue = p[2] > 200 && p[0] < 60;
          const bool black = (p[0] | p[1] | p[2]) == 0;
          wrong += (inside ? (frames < 5 ? red : blue) : black) ? 0 : 1;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_TRUE(borderIsBlack());
      ++frames;
    }
    EXPECT_EQ(frames, 10);
  }
}

TEST_F(VideoFetchTest, AStillCoverPictureIsOneFrame) {
  const std::string file = fixture(
      "cover.mkv", joinArgs({lavfi("color=c=0x00FF00:s=16x16:r=1:d=1"),
                             lavfi("color=c=red:s=64x48:r=10:d=0.5"),
                             {"-map", "0:v", "-map", "1:v", "-c:v:0", "png", "-c:v:1", "mpeg4"}}));
  ASSERT_NO_FATAL_FAILURE(open(file));
  placeAt(16, 16, 0, 0);
  ASSERT_EQ(fetchVideoFrame(source_, settings_, *canvas_), 0);
  EXPECT_GE(pixel(8, 8)[1], 0xF8);
  EXPECT_LE(pixel(8, 8)[0], 0x08);
  EXPECT_EQ(fetchVideoFrame(source_, settings_, *canvas_), -1);
}

TEST_F(VideoFetchTest, ADestinationThatCannotBeMadeEndsTheVideoWithAMessage) {
  const std::string file = fixture(
      "small.mkv", joinArgs({lavfi("color=c=red:s=16x12:r=10:d=0.2"), {"-c:v", "mpeg4"}}));
  ASSERT_NO_FATAL_FAILURE(open(file));
  placeAt(0, 12, 0, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fetchVideoFrame(source_, settings_, *canvas_), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ビデオフレームの変換先を確保できませんでした(0x12)\n");
  EXPECT_TRUE(borderIsBlack());

  // The video has ended there, with no further message, even with a size that would do.
  placeAt(16, 12, 0, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fetchVideoFrame(source_, settings_, *canvas_), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(borderIsBlack());
}

}  // namespace
