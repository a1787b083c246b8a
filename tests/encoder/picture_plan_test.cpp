#include "encoder/picture_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "encoder/movie_stream.h"
#include "picture/vram_image.h"

namespace {

constexpr double kFrameRate = 30.0;

struct PlanFixture {
  PicturePlan plan;
  std::unique_ptr<Canvas> canvas = std::make_unique<Canvas>();
  std::vector<uint8_t> picture = std::vector<uint8_t>(kPictureBufferBytes, 0);

  PlanFixture() { EXPECT_TRUE(startPicturePlan(plan, kFrameRate, k60HzField, 0)); }

  void keepCanvas() {
    keepPlanFrame(plan, PipelineFrame{.canvas = canvas.get(), .picture = picture.data()});
  }
  // A frame one grey level all over: grey frames lie as far apart as the square of their
  // levels' difference, so a ramp of levels is a steady motion.
  void keepGrey(int level) {
    canvas->bytes.fill(static_cast<uint8_t>(level));
    keepCanvas();
  }
};

double framesOfTime(int frames) {
  return frameTargetTStates(frames, kFrameRate, k60HzField) -
         frameTargetTStates(0, kFrameRate, k60HzField);
}

// A cut is a change that stands out from the changes around it: between two scenes, or at
// each new frame of footage whose frames repeat; neither steady motion nor noise that
// changes every frame is one.
TEST(PicturePlan, FindsTheChangesThatStandOutAsCuts) {
  {
    SCOPED_TRACE("a new scene");
    PlanFixture f;
    for (int i = 0; i < 40; ++i) f.keepGrey(i < 20 ? 50 + 2 * i : 150 + 2 * i);
    EXPECT_EQ(nextCut(f.plan, 0), 20);
    EXPECT_EQ(nextCut(f.plan, 20), -1);
  }
  {
    SCOPED_TRACE("repeated frames");
    PlanFixture f;
    for (int i = 0; i < 12; ++i) f.keepGrey(50 + 30 * (i / 3));
    EXPECT_EQ(nextCut(f.plan, 0), 3);
    EXPECT_EQ(nextCut(f.plan, 3), 6);
  }
  {
    SCOPED_TRACE("steady motion");
    PlanFixture f;
    for (int i = 0; i < 30; ++i) f.keepGrey(20 + 7 * i);
    EXPECT_EQ(nextCut(f.plan, 0), -1);
  }
  {
    SCOPED_TRACE("noise in every frame");
    PlanFixture f;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-24, 24);
    for (int i = 0; i < 30; ++i) {
      for (uint8_t& byte : f.canvas->bytes) byte = static_cast<uint8_t>(128 + grain(random));
      f.keepCanvas();
    }
    EXPECT_EQ(nextCut(f.plan, 0), -1);
  }
}

// In steady motion a picture shows the frame in the middle of the hold that the pictures
// before it had, and never one older than the frame on the screen.
TEST(PicturePlan, ShowsTheFrameInTheMiddleOfTheLikelyHold) {
  PlanFixture f;
  for (int i = 0; i < 40; ++i) f.keepGrey(20 + 5 * i);
  // Before any hold is known a picture shows the frame due at its flip.
  EXPECT_EQ(planPicture(f.plan, 4, {}).frame, 4);
  for (int k : {4, 8, 12, 16}) notePictureShown(f.plan, k, k);
  // Holds of 4 frames: frames 20 to 23, of which 21 and 22 lie closest to all.
  const PlannedPicture planned = planPicture(f.plan, 20, {});
  EXPECT_TRUE(planned.may_flip);
  EXPECT_EQ(planned.frame, 21);
  notePictureShown(f.plan, 20, 23);
  EXPECT_GE(planPicture(f.plan, 21, {}).frame, 23);
}

// Before a cut whose new shot takes long to write, the old shot's picture is held so that
// the new one can be flipped at the cut; with time enough for both, the old shot flips, and
// shows a frame of its own shot.
TEST(PicturePlan, HoldsTheOldShotWhileTheNewOneIsWrittenForItsCut) {
  PlanFixture f;
  for (int i = 0; i < 40; ++i) f.keepGrey(i < 20 ? 50 + 2 * i : 150 + 2 * i);
  for (int k : {4, 8, 12}) notePictureShown(f.plan, k, k);
  ASSERT_EQ(nextCut(f.plan, 13), 20);

  const CutAhead long_writing{.frame = 20, .writing_tstates = framesOfTime(10)};
  EXPECT_FALSE(planPicture(f.plan, 14, long_writing).may_flip);

  const CutAhead short_writing{.frame = 20, .writing_tstates = framesOfTime(1)};
  const PlannedPicture before = planPicture(f.plan, 14, short_writing);
  EXPECT_TRUE(before.may_flip);
  EXPECT_GE(before.frame, 14);
  EXPECT_LT(before.frame, 20);

  const PlannedPicture at_cut = planPicture(f.plan, 20, long_writing);
  EXPECT_TRUE(at_cut.may_flip);
  EXPECT_GE(at_cut.frame, 20);
}

}  // namespace
