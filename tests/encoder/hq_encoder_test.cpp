#include "encoder/hq_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "encoder/stream_machine.h"
#include "picture/colour_error.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/yjk_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The frame loop of a run with the hq encoder, over canvases that a test paints: it keeps
// the stream's bytes in memory and what the encoder said each page held at every flip.
struct HqRun {
  bool screen8 = false;
  double frame_rate = 30.0;
  std::unique_ptr<Canvas> canvas = std::make_unique<Canvas>();
  Bytes target = Bytes(kPictureBufferBytes, 0);
  Bytes first_picture;
  Bytes frame_bytes = Bytes(1 << 24);
  Bytes track;
  Bytes stream;
  MovieStream movie;
  HqEncoder encoder;
  /// Per flip: the page the encoder says is shown, the frame whose due time it kept, and
  /// that frame's canvas and picture.
  std::vector<Bytes> shown_records;
  std::vector<double> flip_due;
  std::vector<Bytes> flip_canvas;
  std::vector<Bytes> flip_target;
  /// Bytes of stream that each frame added (all the code since the last flip, at a flip).
  std::vector<size_t> frame_code;
  int frames_shown = 0;

  void convertCanvas() {
    VramImage out(target.data(), kVramImageBytes);
    if (screen8) {
      convertHqScreen8(*canvas, out);
    } else {
      convertHqScreen12(*canvas, out);
    }
  }
  void start(const std::function<void(Canvas&, int)>& paint) {
    buildYjkTable();
    for (int i = 0; i < 400000; ++i) track.push_back(static_cast<uint8_t>(i * 13 + 1));
    canvas->bytes.fill(0);
    paint(*canvas, 0);
    convertCanvas();
    first_picture.assign(target.begin(), target.begin() + kVramImageBytes);
    SampleBuffer samples{track.data(), static_cast<int64_t>(track.size())};
    startMovieStream(movie, frame_bytes.data(), static_cast<int32_t>(frame_bytes.size()), samples,
                     0);
    startHqEncoder(encoder, screen8, ConstVramImage(first_picture.data(), kVramImageBytes));
  }
  // Frame j as the run encodes it: shown (flip, frame end, its code to the stream) or not
  // (its code is dropped, and the next frame starts from the last flip again).
  void frame(int j, const std::function<void(Canvas&, int)>& paint) {
    paint(*canvas, j);
    convertCanvas();
    const double due = frameTargetTStates(j, frame_rate, k60HzField);
    beginFrame(movie);
    const bool shown = encodeHqFrame(encoder, movie, *canvas,
                                     PictureBuffer(target.data(), kPictureBufferBytes), due);
    frame_code.push_back(static_cast<size_t>(movie.packer.write_pos));
    if (!shown) {
      dropFrame(movie);
      return;
    }
    flip_canvas.emplace_back(canvas->bytes.begin(), canvas->bytes.end());
    flip_target.push_back(target);
    while (!padToFrameTarget(movie.packer, due)) {
      stream.insert(stream.end(), frame_bytes.begin(),
                    frame_bytes.begin() + movie.packer.write_pos);
      beginFrame(movie);
    }
    endCommittedFrame(movie);
    stream.insert(stream.end(), frame_bytes.begin(), frame_bytes.begin() + movie.packer.write_pos);
    shown_records.push_back(encoder.pages[1 - movie.page]);
    flip_due.push_back(due);
    ++frames_shown;
  }
  // The end patch: the last frame end becomes the movie end.
  void finish() {
    ASSERT_GE(stream.size(), 3u);
    stream[stream.size() - 2] = 0x03;
    stream[stream.size() - 1] = 0x90;
  }
};

// Every flip shows what the encoder's record of that page says, on time; the samples are
// the track's, on time.
void expectPlaysAsRecorded(const HqRun& run) {
  const MachineRun played = runStreamOnMachine(run.stream, run.first_picture);
  EXPECT_EQ("", played.fault);
  EXPECT_TRUE(played.reached_end);
  ASSERT_EQ(run.shown_records.size(), played.flips.size());
  for (size_t i = 0; i < played.flips.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "flip " << i);
    const MachineFlip& flip = played.flips[i];
    EXPECT_EQ(i % 2 == 0 ? 1 : 0, flip.page);
    EXPECT_TRUE(Bytes(run.shown_records[i].begin(),
                      run.shown_records[i].begin() + kVramImageBytes) == flip.shown);
    // The flip's OUT ends at the frame's due time, or after it by what the pacing cannot
    // split: its last delay (up to 188 T-states over), a sample and a sector tail.
    EXPECT_GE(static_cast<double>(flip.t_state) + 21, run.flip_due[i]);
    EXPECT_LE(static_cast<double>(flip.t_state) + 21, run.flip_due[i] + 370);
  }
  for (size_t n = 0; n < played.samples.size(); ++n) {
    ASSERT_EQ(run.track[n], played.samples[n].value) << n;
    ASSERT_LT(played.samples[n].t_state, 228 * static_cast<int64_t>(n) + 228) << n;
  }
}

// Every page shown is whole for the frame at whose due time it was shown: no group lies
// farther from that frame than its colours allow.
void expectEveryFlipWhole(const HqRun& run) {
  for (size_t i = 0; i < run.shown_records.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "flip " << i);
    const Bytes& page = run.shown_records[i];
    const Bytes& target = run.flip_target[i];
    const uint8_t* rgb = run.flip_canvas[i].data();
    int not_whole = 0;
    for (int g = 0; g < kVramImageBytes / kColourGroupPixels; ++g) {
      const uint8_t* pixels = rgb + g * kColourGroupPixels * kCanvasPixelBytes;
      const uint8_t* held = page.data() + g * kColourGroupPixels;
      const uint8_t* own = target.data() + g * kColourGroupPixels;
      const auto error = [&](const uint8_t* bytes) {
        return run.screen8 ? groupErrorScreen8(bytes, pixels) : groupErrorScreen12(bytes, pixels);
      };
      not_whole += !groupIsWhole(error(held), error(own));
    }
    EXPECT_EQ(0, not_whole);
  }
}

// A detailed picture that moves by one pixel a frame, and a cut to another one.
void paintPanAndCut(Canvas& canvas, int frame) {
  std::mt19937 random(frame < 20 ? 5 : 6);
  Bytes texture(320 * 212 * 3);
  for (auto& b : texture) b = static_cast<uint8_t>(random());
  const int shift = frame < 20 ? frame : frame - 20;
  for (int y = 16; y < 196; ++y)
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 3; ++c)
        canvas.bytes[y * kCanvasRowBytes + x * 3 + c] = texture[(y * 320 + x + shift) * 3 + c];
}

TEST(HqEncoder, PagesOnScreenAreWhatTheEncoderRecordsAndFlipsAreOnTime) {
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    HqRun run;
    run.screen8 = screen8;
    run.start(paintPanAndCut);
    for (int j = 1; j < 60; ++j) ASSERT_NO_FATAL_FAILURE(run.frame(j, paintPanAndCut));
    ASSERT_NO_FATAL_FAILURE(run.finish());
    // Far more changes than a frame's time can take: the screen keeps the last whole picture
    // until the next one is whole, before and after the cut.
    EXPECT_GE(run.frames_shown, 3);
    EXPECT_LT(run.frames_shown, 20);
    EXPECT_GT(run.flip_due.back(), frameTargetTStates(20, run.frame_rate, k60HzField));
    expectEveryFlipWhole(run);
    expectPlaysAsRecorded(run);
  }
}

// A still picture of noise needs many frames to be written into both pages; every group of
// it arrives, and once both pages hold it, frames cost no more writes.
TEST(HqEncoder, StillPictureArrivesWholeInBothPagesAndThenCostsNothing) {
  const auto noise = [](Canvas& canvas, int frame) {
    std::mt19937 random(frame == 0 ? 1 : 2);
    for (auto& b : canvas.bytes) b = static_cast<uint8_t>(random());
  };
  HqRun run;
  run.frame_rate = 60.0;
  run.start(noise);
  for (int j = 1; j < 90; ++j) ASSERT_NO_FATAL_FAILURE(run.frame(j, noise));
  ASSERT_NO_FATAL_FAILURE(run.finish());
  EXPECT_TRUE(std::equal(run.encoder.pages[0].begin(),
                         run.encoder.pages[0].begin() + kVramImageBytes, run.target.begin()));
  EXPECT_TRUE(run.encoder.pages[0] == run.encoder.pages[1]);
  // The last frames hold nothing but samples, pacing, the flip and the frame end: at most
  // 4-byte items for 59736 T-states, never a VRAM address.
  EXPECT_LT(run.frame_code.back(), 1300u);
  expectPlaysAsRecorded(run);
}

// New noise in every frame: a whole screen takes about 20 fields to write, so a page is shown
// only every third of a second or so, and then whole. The code of the frames not shown is
// dropped: what frame_bytes holds never grows beyond one picture's writes.
TEST(HqEncoder, NewNoiseInEveryFrameIsShownOnlyWholeAndItsCodeDoesNotPileUp) {
  const auto noise = [](Canvas& canvas, int frame) {
    std::mt19937 random(frame + 100);
    for (auto& b : canvas.bytes) b = static_cast<uint8_t>(random());
  };
  HqRun run;
  run.frame_rate = 60.0;
  run.start(noise);
  for (int j = 1; j < 70; ++j) ASSERT_NO_FATAL_FAILURE(run.frame(j, noise));
  EXPECT_GE(run.frames_shown, 2);
  EXPECT_LE(run.frames_shown, 5);
  EXPECT_LT(*std::max_element(run.frame_code.begin(), run.frame_code.end()), 400000u);
  ASSERT_NO_FATAL_FAILURE(run.finish());
  expectEveryFlipWhole(run);
  expectPlaysAsRecorded(run);
}

// Grain: a still picture whose pixels move by a few levels apart from frame to frame. The
// grain never keeps a page from being whole: once page 1 holds the picture (about 20 fields),
// a page can be shown in nearly every frame, whole for its frame.
TEST(HqEncoder, GrainBelowTheColoursErrorIsLeftOut) {
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    const auto grain = [](Canvas& canvas, int frame) {
      std::mt19937 picture(7);
      std::mt19937 noise(static_cast<unsigned>(frame) + 1000);
      for (auto& b : canvas.bytes) {
        const int v = 40 + static_cast<int>(picture() % 160) + static_cast<int>(noise() % 5) - 2;
        b = static_cast<uint8_t>(v);
      }
    };
    HqRun run;
    run.screen8 = screen8;
    run.frame_rate = 60.0;
    run.start(grain);
    for (int j = 1; j < 100; ++j) ASSERT_NO_FATAL_FAILURE(run.frame(j, grain));
    ASSERT_NO_FATAL_FAILURE(run.finish());
    EXPECT_GE(run.frames_shown, 60);
    expectEveryFlipWhole(run);
    expectPlaysAsRecorded(run);
  }
}

// A frame due at the same time as the frame before gets no time and is not shown; the next
// one goes on from where the code stopped.
TEST(HqEncoder, FrameWithoutTimeIsNotShown) {
  const auto noise = [](Canvas& canvas, int frame) {
    std::mt19937 random(frame);
    for (auto& b : canvas.bytes) b = static_cast<uint8_t>(random());
  };
  HqRun run;
  run.start(noise);
  ASSERT_NO_FATAL_FAILURE(run.frame(1, noise));
  const int64_t now = run.movie.packer.clock.now;
  noise(*run.canvas, 1);
  run.convertCanvas();
  EXPECT_FALSE(encodeHqFrame(run.encoder, run.movie, *run.canvas,
                             PictureBuffer(run.target.data(), kPictureBufferBytes),
                             static_cast<double>(now)));
  EXPECT_EQ(now, run.movie.packer.clock.now);
}

}  // namespace

namespace {

// A group that a copy brought: a first copy (of bytes the Z80 wrote) is whole by the rule
// midway between /hq's and the closer one, a copy of a copy by the closer rule alone.
TEST(HqEncoder, CopiesAreWholeByARuleThatClosesWithTheirDepth) {
  const struct Case {
    uint32_t page_error;
    uint32_t own_error;
    uint8_t depth;
    bool whole;
  } kCases[] = {
      {2175, 1000, kFirstCopyDepth, true},  {2176, 1000, kFirstCopyDepth, false},
      {1450, 1000, 2, true},                {1451, 1000, 2, false},
      {450, 0, kDeepestCopyDepth, true},    {451, 0, kDeepestCopyDepth, false},
      {675, 0, kFirstCopyDepth, true},      {676, 0, kFirstCopyDepth, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.page_error << " " << c.own_error << " depth "
                                    << static_cast<int>(c.depth));
    EXPECT_EQ(c.whole, copyIsWhole(c.page_error, c.own_error, c.depth));
    // Never looser than /hq's rule, never closer than the closer one.
    EXPECT_TRUE(!c.whole || groupIsWhole(c.page_error, c.own_error));
    EXPECT_TRUE(c.whole || !copiedGroupIsWhole(c.page_error, c.own_error));
  }
}

}  // namespace

// A planned byte is mostly an OUTI and a planned address two control writes: where the VDP
// ports wait less, both take less, in whole T-states; at the default wait they are the
// averages that the plans were fitted with.
TEST(HqEncoder, PlannedWriteCostsFollowTheVdpWait) {
  struct Case {
    int vdp_wait;
    double byte_tstates;
    double address_tstates;
  } const kCases[] = {
      {kVdpWait, kPlannedByteTStates, kPlannedAddressTStates},
      {0, 21.0, 47.0},  // 22 * 18 / 19, 49 * 40 / 42
      {2, 23.0, 51.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.vdp_wait);
    const PlannedWriteCosts costs = plannedWriteCosts(c.vdp_wait);
    EXPECT_EQ(costs.byte_tstates, c.byte_tstates);
    EXPECT_EQ(costs.address_tstates, c.address_tstates);
  }
}


namespace {

// A /blit picture that copies is shown when what it removes of the screen's staleness at its
// flip outweighs what refining it could gain over the rest of its hold.
TEST(HqEncoder, CopiedPictureIsShownWhenItsFreshnessOutweighsTheRefiningItForgoes) {
  const struct Case {
    double hold_frames;
    double fresher_error;
    double drawn_error;
    double own_error;
    bool shown;
  } kCases[] = {
      {1.0, 0.0, 5000.0, 1000.0, true},      // no hold left to refine it for
      {4.0, 12000.0, 5000.0, 1000.0, true},  // 12000 against 3 x 4000
      {4.0, 11999.0, 5000.0, 1000.0, false},
      {4.0, 0.0, 1000.0, 1000.0, true},      // already as close as the frame's own picture
      {6.0, -10.0, 1000.0, 1000.0, false},   // staler than the picture on the screen
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.hold_frames << " " << c.fresher_error);
    EXPECT_EQ(c.shown, copiedPictureIsWorthShowing(
                           PictureOutlook{.hold_frames = c.hold_frames,
                                          .fresher_error = c.fresher_error},
                           c.drawn_error, c.own_error));
  }
}

}  // namespace
