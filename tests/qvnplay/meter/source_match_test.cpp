// /compare says when the movie cannot be of the video: its pictures and its sound both far
// from the video's. Either alone is no proof: the same pictures with a new sound track, or
// the same sound under other pictures, may be the movie's video.
#include "qvnplay/meter/source_match.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

// Stops at the opening bracket because the figures after it depend on the run; the fixed words
// that follow them are looked for separately.
const char kVerdictHead[] =
    "verdict: the movie cannot be of this video: its pictures and its sound are both far from "
    "the video's (whole ";

// Converts one video to a movie, then compares that movie with five videos that keep or replace
// its pictures and its sound. Only the one that replaces both may bring the verdict.
TEST(SourceMatch, TellsAMovieOfAnotherVideo) {
  const std::string dir = makeTestFolder("source-match");
  const std::vector<std::string> test_pictures = {"-f", "lavfi", "-i",
                                                  "testsrc=s=128x96:r=10:d=1.5"};
  // The fractal source has no duration of its own, unlike the other inputs, so it relies on the -t
  // given with the output options.
  const std::vector<std::string> fractal = {"-f", "lavfi", "-i", "mandelbrot=s=128x96:r=10"};
  const std::vector<std::string> low_tone = {"-f", "lavfi", "-i", "sine=f=440:d=1.5"};
  const std::vector<std::string> high_tone = {"-f", "lavfi", "-i", "sine=f=1000:d=1.5"};
  // Takes the pictures' arguments by value because it appends to them; the shared lists stay as
  // they are for the next video.
  const auto video = [&dir](std::vector<std::string> pictures,
                            const std::vector<std::string>& sound, const std::string& name) {
    // The order matters to ffmpeg: both inputs come first, so that -t and the codec apply to the
    // output file. With an empty sound list the file gets no sound track. FFV1 is lossless, so the
    // encoding adds no picture error.
    pictures.insert(pictures.end(), sound.begin(), sound.end());
    pictures.insert(pictures.end(), {"-t", "1.5", "-c:v", "ffv1"});
    return makeVideoWithFfmpeg(pictures, dir + "/" + name);
  };
  ASSERT_TRUE(video(test_pictures, low_tone, "own.mkv"));
  ASSERT_TRUE(video(fractal, high_tone, "other.mkv"));
  ASSERT_TRUE(video(test_pictures, high_tone, "new-sound.mkv"));
  ASSERT_TRUE(video(fractal, low_tone, "new-pictures.mkv"));
  ASSERT_TRUE(video(fractal, {}, "silent-other.mkv"));
  const MovieConversion made = convertToMovie(kQvnconvPath, dir + "/own.mkv", {}, dir + "/M.QVN");
  ASSERT_EQ(made.result.status, 0) << made.result.out << made.result.err;

  const struct Case {
    const char* video;
    bool verdict;
  } kCases[] = {
      {"own.mkv", false},
      {"other.mkv", true},
      {"new-sound.mkv", false},
      {"new-pictures.mkv", false},
      {"silent-other.mkv", false},  // a sound not judged tells nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.video);
    // Runs in the test folder, so the movie and the videos go by their bare names.
    const ProgramResult run = runProgram(kQvnplayPath, {"M.QVN", "/compare", c.video}, dir);
    // The verdict is a finding and not a failure: the status is 0 with it as well as without.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const size_t verdict = run.out.find(kVerdictHead);
    EXPECT_EQ(verdict != std::string::npos, c.verdict) << run.out;
    if (verdict == std::string::npos) continue;
    // The last line of the comparison, after the sound's figures.
    EXPECT_LT(run.out.find("\nloudness: "), verdict);
    // The first line end after the verdict's start is the output's last character, so the verdict
    // is one line with nothing after it.
    EXPECT_EQ(run.out.find('\n', verdict), run.out.size() - 1);
    EXPECT_NE(run.out.find("); it was made from another video, or from another stretch of this "
                           "one (/ss, /start)\n",
                           verdict),
              std::string::npos);
  }
}

TEST(SourceMatch, NeedsBothFarBeyondTheirBounds) {
  // Ten source frames stand for a comparison that took place; the count of zero is tried on its
  // own below.
  const auto pictures = [](double whole, double ceiling) {
    CompareFigures figures;
    figures.source_frames = 10;
    figures.whole_psnr = whole;
    figures.ceiling_psnr = ceiling;
    return figures;
  };
  const auto sound = [](double snr, bool judged = true, bool matched = true) {
    SoundFigures figures;
    figures.played.judged = judged;
    figures.played.matched = matched;
    figures.played.snr_db = snr;
    return figures;
  };
  const double kInfinity = std::numeric_limits<double>::infinity();
  // The pictures are far when whole lies more than 6 dB below the ceiling: 28 - 22 = 6 is not
  // enough, 28 - 21.99 = 6.01 is. A sound SNR of exactly -30 dB is not far either. Without error
  // both picture figures are infinite and their difference is not a number, which must not count
  // as far.
  const struct Case {
    const char* what;
    CompareFigures pictures;
    SoundFigures sound;
    bool another_video;
  } kCases[] = {
      {"both far", pictures(8.0, 28.0), sound(-50.0), true},
      {"pictures on the bound", pictures(22.0, 28.0), sound(-50.0), false},
      {"pictures just beyond", pictures(21.99, 28.0), sound(-50.0), true},
      {"sound on the bound", pictures(8.0, 28.0), sound(-30.0), false},
      {"pictures near", pictures(27.0, 28.0), sound(-80.0), false},
      {"sound near", pictures(8.0, 28.0), sound(-10.0), false},
      {"sound not matched", pictures(8.0, 28.0), sound(0.0, true, false), false},
      {"silent source", pictures(8.0, 28.0), sound(0.0, false, false), false},
      {"pictures without error", pictures(kInfinity, kInfinity), sound(-50.0), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(movieIsOfAnotherVideo(c.pictures, &c.sound), c.another_video);
    // The line is empty exactly when there is no verdict, so the two functions must agree in every
    // case.
    EXPECT_EQ(buildSourceMatchLine(c.pictures, &c.sound).empty(), !c.another_video);
  }
  // A null sound means there are no sound figures, and far pictures alone give no verdict.
  EXPECT_FALSE(movieIsOfAnotherVideo(pictures(8.0, 28.0), nullptr));
  CompareFigures none = pictures(8.0, 28.0);
  // With no source frames compared, the picture figures prove nothing, however far they lie.
  none.source_frames = 0;
  const SoundFigures far = sound(-50.0);
  EXPECT_FALSE(movieIsOfAnotherVideo(none, &far));
  // The line gives the distance and not the PSNR itself: 28 - 8 = 20.00 dB, with two decimals.
  EXPECT_EQ(buildSourceMatchLine(pictures(8.0, 28.0), &far),
            "verdict: the movie cannot be of this video: its pictures and its sound are both far "
            "from the video's (whole 20.00 dB below the ceiling, sound SNR -50.00 dB); it was "
            "made from another video, or from another stretch of this one (/ss, /start)\n");
}

}  // namespace
