// qvnplay /compare: the movie judged in time against its source, on movies whose answer is
// known: hand-made movies that show every other source frame, and converted movies of a
// still picture and of a moving one.
#include "qvnplay/compare_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvnplay/hand_made_movie.h"
#include "qvnplay/player_contract.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The rest of the line that starts with label, or "(no line ...)" when there is none.
std::string figure(const std::string& text, const std::string& label) {
  const size_t at = text.find("\n" + label);
  if (at == std::string::npos) return "(no line " + label + ")";
  const size_t begin = at + 1 + label.size();
  return text.substr(begin, text.find('\n', begin) - begin);
}

std::string decibels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", value);
  return text;
}

/// One line of the report's frame list, read back.
struct FrameLine {
  int64_t picture = -1;
  std::string mse;
  std::string ceiling_mse;
};

std::vector<FrameLine> frameLines(const std::string& report) {
  std::vector<FrameLine> lines;
  std::istringstream in(report.substr(report.find("frame errors")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("  frame ", 0) == 0) {
    FrameLine f;
    const size_t picture = line.find(", picture ");
    const size_t mse = line.find(", MSE ");
    const size_t ceiling = line.find(", ceiling MSE ");
    f.picture = std::stoll(line.substr(picture + 10));
    f.mse = line.substr(mse + 6, line.find(' ', mse + 6) - (mse + 6));
    f.ceiling_mse = line.substr(ceiling + 14, line.find(' ', ceiling + 14) - (ceiling + 14));
    lines.push_back(f);
  }
  return lines;
}

// ---- A hand-made movie that shows every other frame of a known source -------------------

constexpr double kAlternatingFps = 10.0;
constexpr int kAlternatingFrames = 12;

/// 12 frames of 256 x 212 RGB, lossless, at 10 frames per second: frame j is grey
/// (100, 100, 100) when j % 4 is 0, black when it is 2, and white when j is odd. Every one
/// of them fills the screen in screen 8.
const std::string& alternatingSource() {
  static const std::string path = [] {
    const std::string file = makeTestFolder("compare-alternating") + "/alternating.mkv";
    const std::string level = "if(eq(mod(N\\,4)\\,0)\\,100\\,if(eq(mod(N\\,4)\\,2)\\,0\\,255))";
    makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=256x212:r=10:d=1.2", "-vf",
                         "format=rgb24,geq=r='" + level + "':g='" + level + "':b='" + level + "'",
                         "-c:v", "ffv1", "-pix_fmt", "bgr0"},
                        file);
    return file;
  }();
  return path;
}

/// Stream code with its clock: every item's T-states, and for every sector that an item
/// closes the NOPs that fill it and its plain tail.
struct TimedStream {
  SectorWriter writer;
  double now = 0;
};

void emitTimed(TimedStream& s, const Bytes& item, int tstates) {
  if (s.writer.sector_pos + static_cast<int>(item.size()) > kSectorTailOffset)
    s.now += kNopTStates * (kSectorTailOffset - s.writer.sector_pos) + kPlainTailTStates;
  addItem(s.writer, item);
  s.now += tstates;
}

/// Delays until a page flip, emitted next, ends at or after time; flips; ends the frame.
void flipAt(TimedStream& s, double time, uint8_t page_value) {
  while (s.now + 21 < time) {
    if (time - s.now - 21 >= kDelayCallTStates)
      emitTimed(s, {0xCD, 0x80, 0x95}, kDelayCallTStates);  // CALL 9580h
    else
      emitTimed(s, {0x00}, kNopTStates);  // NOP
  }
  emitTimed(s, {0x3E, page_value, 0xD3, 0x9B}, 21);  // LD A,nn; OUT (9Bh),A
  emitTimed(s, {0xC3, 0x00, 0x96}, kFrameEndTStates);  // JP 9600h
}

/// The start of the video field nearest to the due time of movie frame j.
double dueTime(int j) {
  return std::floor(j / kAlternatingFps * kZ80ClockHz / 59735.5 + 0.5) * 59735.5;
}

/// A screen 8 movie: page 0 holds grey (0x6D, the conversion of (100, 100, 100)), page 1
/// the black it starts with. Flip k (1 to 5) lands `late` T-states after the due time of
/// frame 2k and shows page 1 for odd k, page 0 for even k: grey, black, grey, ...
Bytes everyOtherFrameMovie(double late) {
  TimedStream s;
  emitTimed(s, {0x3E, 0x80, 0xD3, 0xA4}, 20);  // LD A,80h; OUT (A4h),A: the first sample
  for (int k = 1; k <= 5; ++k) flipAt(s, dueTime(2 * k) + late, k % 2 ? kShowPage1 : kShowPage0);
  return makeMovieFile(endStream(s.writer), false, Bytes(kPictureBytes, 0x6D));
}

TEST(CompareMeter, HandMadeMovieShowingEveryOtherFrame) {
  // Colour levels as the judge sees them: grey page 0x6D shows green 3 and red 3 of 7
  // (3 x 255 / 7 = 109.3, rounded 109) and blue 1 of 3 (85). Squared error of one pixel:
  const int64_t kGreyOnGrey = 9 * 9 + 9 * 9 + 15 * 15;             // 387
  const int64_t kWhiteOnGrey = 146 * 146 + 146 * 146 + 170 * 170;  // 71532
  const int64_t kWhiteOnBlack = 3 * 255 * 255;
  const int64_t kGreyOnBlack = 3 * 100 * 100;
  const int64_t kBlackOnGrey = 109 * 109 + 109 * 109 + 85 * 85;
  struct Case {
    const char* name;
    double late;
    /// The picture on the screen when each source frame is due.
    std::vector<int64_t> pictures;
    int64_t frames_on_time;
  } const kCases[] = {
      // A flip at most a few hundred T-states after its due time is on time: every even
      // frame is shown, every odd one sees the frame before it.
      {"flips on time", 0, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 6},
      {"flips 200 T-states late", 200, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, 6},
      // A flip 1000 T-states late misses its frame and shows from the next one on.
      {"flips 1000 T-states late", 1000, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5}, 6},
  };
  const std::string dir = makeTestFolder("compare-every-other");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeFile(dir + "/M.QVN", everyOtherFrameMovie(c.late));
    const ProgramResult run = runProgram(
        kQvnplayPath, {"M.QVN", "/compare", alternatingSource(), "/report", "r.txt"}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    int64_t error = 0;
    int64_t ceiling_error = 0;
    for (int j = 0; j < kAlternatingFrames; ++j) {
      const bool grey_shown = c.pictures[j] % 2 == 0;
      const int64_t pixel_error = j % 2 == 1 ? (grey_shown ? kWhiteOnGrey : kWhiteOnBlack)
                                  : j % 4 == 0 ? (grey_shown ? kGreyOnGrey : kGreyOnBlack)
                                               : (grey_shown ? kBlackOnGrey : 0);
      error += pixel_error;
      if (j % 4 == 0) ceiling_error += kGreyOnGrey;
    }
    const double levels = 3.0 * kAlternatingFrames;  // per pixel: every pixel is alike
    EXPECT_EQ(figure(run.out, "source frames: "), "12");
    EXPECT_EQ(figure(run.out, "frames shown on time: "), std::to_string(c.frames_on_time));
    EXPECT_EQ(figure(run.out, "PSNR in time: "),
              decibels(10 * std::log10(255.0 * 255.0 * levels / static_cast<double>(error))));
    EXPECT_EQ(figure(run.out, "ceiling (every frame on time in the default colour conversion): "),
              decibels(10 * std::log10(255.0 * 255.0 * levels / ceiling_error)));

    const std::string report = readText(dir + "/r.txt");
    EXPECT_EQ(figure(report, "PSNR in time: "), figure(run.out, "PSNR in time: "));
    const std::vector<FrameLine> lines = frameLines(report);
    ASSERT_EQ(lines.size(), c.pictures.size());
    for (size_t j = 0; j < lines.size(); ++j) EXPECT_EQ(lines[j].picture, c.pictures[j]) << j;
    // Black source frame 2 on black, or on grey when its flip came too late.
    EXPECT_EQ(lines[2].mse, c.pictures[2] % 2 == 1 ? "0.000" : "10329.000");
    EXPECT_EQ(lines[0].mse, "129.000");  // 387 / 3
    EXPECT_EQ(lines[0].ceiling_mse, "129.000");
  }
}

TEST(CompareMeter, FramesAfterTheMovieEndsSeeItsLastPicture) {
  // A movie without a flip shows its first picture to the end of the source.
  const std::string dir = makeTestFolder("compare-no-flip");
  writeFile(dir + "/M.QVN", makeMovieFile({0xC3, 0x03, 0x90}, false, Bytes(kPictureBytes, 0x6D)));
  const ProgramResult run =
      runProgram(kQvnplayPath, {"M.QVN", "/compare", alternatingSource(), "/report", "r.txt"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(figure(run.out, "source frames: "), "12");
  EXPECT_EQ(figure(run.out, "frames shown on time: "), "1");
  const std::vector<FrameLine> lines = frameLines(readText(dir + "/r.txt"));
  ASSERT_EQ(lines.size(), 12u);
  for (const FrameLine& f : lines) EXPECT_EQ(f.picture, 0);
  EXPECT_EQ(lines[4].mse, "129.000");  // grey source, grey shown
  EXPECT_EQ(lines[6].mse, "10329.000");  // black source: (109^2 + 109^2 + 85^2) / 3
}

// ---- Converted movies ----------------------------------------------------------------------

/// Two seconds at 10 frames per second with a tone: a still picture, or moving test pictures.
std::string sourceVideo(const std::string& dir, const std::string& picture) {
  const std::string file = dir + "/source.mkv";
  makeVideoWithFfmpeg({"-f", "lavfi", "-i", picture + "=s=160x120:r=10:d=2", "-f", "lavfi", "-i",
                       "sine=f=440:d=2", "-c:v", "ffv1", "-c:a", "flac"},
                      file);
  return file;
}

struct Judged {
  ProgramResult conversion;
  ProgramResult play;
  std::string report;
};

/// Converts the source with the options and judges the movie with the compare options.
Judged convertAndJudge(const std::string& dir, const std::string& source,
                       const std::vector<std::string>& options,
                       const std::vector<std::string>& compare_options) {
  Judged judged;
  std::vector<std::string> args = {source, "/out", dir + "/M.QVN"};
  args.insert(args.end(), options.begin(), options.end());
  judged.conversion = runProgram(kQvnconvPath, args);
  EXPECT_EQ(judged.conversion.status, 0) << judged.conversion.out;
  args = {dir + "/M.QVN", "/compare", source, "/report", dir + "/r.txt"};
  args.insert(args.end(), compare_options.begin(), compare_options.end());
  judged.play = runProgram(kQvnplayPath, args);
  EXPECT_EQ(judged.play.status, 0) << judged.play.out << judged.play.err;
  judged.report = readText(dir + "/r.txt");
  return judged;
}

/// frames shown: N as the player counts them (the first picture and every flip).
std::string framesShown(const std::string& out) {
  const std::string line = figure(out, "frames shown: ");
  return line.substr(0, line.find(' '));
}

TEST(CompareMeter, StillPictureIsOnTimeAtTheCeilingWhereverItIsPlaced) {
  // The judge takes the mode from the movie; the placement options are the converter's.
  struct Case {
    const char* name;
    std::vector<std::string> mode;
    std::vector<std::string> placement;
    const char* source_frames;
  } const kCases[] = {
      {"screen 12", {}, {}, "20"},
      {"screen 8", {"/sc8"}, {}, "20"},
      {"aspect, scale and start frame", {}, {"/a", "/scale", "50", "/start", "3"}, "17"},
      {"screen 8, size and start time", {"/sc8"}, {"/size", "200,100", "/ss", "0.5"}, "15"},
  };
  const std::string dir = makeTestFolder("compare-still");
  const std::string source = sourceVideo(dir, "smptebars");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.mode;
    options.insert(options.end(), c.placement.begin(), c.placement.end());
    const Judged judged = convertAndJudge(dir, source, options, c.placement);
    const std::string& out = judged.play.out;
    EXPECT_EQ(figure(out, "source frames: "), c.source_frames);
    // Every picture the movie shows is the same one, flipped at its frame's due time.
    EXPECT_EQ(figure(out, "frames shown on time: "), framesShown(out));
    const std::string psnr = figure(out, "PSNR in time: ");
    EXPECT_EQ(psnr, figure(out, "ceiling (every frame on time in the default colour conversion): "));
    EXPECT_GT(std::stod(psnr), 15.0) << psnr;
    for (const FrameLine& f : frameLines(judged.report)) EXPECT_EQ(f.mse, f.ceiling_mse);
  }

  // Judged with a placement other than the converter's, the same movie lies far off.
  const Judged misplaced = convertAndJudge(dir, source, {"/scale", "50"}, {});
  const std::string psnr = figure(misplaced.play.out, "PSNR in time: ");
  const std::string ceiling =
      figure(misplaced.play.out, "ceiling (every frame on time in the default colour conversion): ");
  EXPECT_LT(std::stod(psnr) + 3.0, std::stod(ceiling)) << psnr << " " << ceiling;
}

TEST(CompareMeter, MovingPicturesEachNewPictureIsItsFramesOwnConversion) {
  const std::string dir = makeTestFolder("compare-moving");
  const Judged judged = convertAndJudge(dir, sourceVideo(dir, "testsrc"), {}, {});
  const std::string& out = judged.play.out;
  EXPECT_EQ(figure(out, "source frames: "), "20");
  EXPECT_EQ(figure(out, "frames shown on time: "), framesShown(out));
  // The source changes every frame and the movie drops some: it lies below its ceiling.
  EXPECT_LT(std::stod(figure(out, "PSNR in time: ")),
            std::stod(figure(out, "ceiling (every frame on time in the default colour conversion): ")));
  // A picture is first on the screen at the due time of the frame it was converted from,
  // and is that frame's conversion; the frames after it, until the next, see it stale.
  const std::vector<FrameLine> lines = frameLines(judged.report);
  ASSERT_EQ(lines.size(), 20u);
  int stale = 0;
  for (size_t j = 0; j < lines.size(); ++j) {
    SCOPED_TRACE(j);
    if (j == 0 || lines[j].picture != lines[j - 1].picture)
      EXPECT_EQ(lines[j].mse, lines[j].ceiling_mse);
    else
      stale += lines[j].mse != lines[j].ceiling_mse;
  }
  EXPECT_GT(stale, 0);

  // Stills and a preview make the player pause elsewhere; the judgement stays the same.
  const ProgramResult with_outputs =
      runProgram(kQvnplayPath, {"M.QVN", "/compare", "source.mkv", "/png", "1,2", "/out", "p.mkv"},
                 dir);
  ASSERT_EQ(with_outputs.status, 0) << with_outputs.out << with_outputs.err;
  const std::string figures = out.substr(out.find("\nsource frames: "));
  EXPECT_EQ(with_outputs.out.substr(with_outputs.out.find("\nsource frames: ")), figures);
}

}  // namespace

namespace {

// The judge reads the source as the converter does: through the same "/vf", and with the
// frames picked by their timestamps, repeated where frames are missing.
TEST(CompareMeter, JudgesTheSourceThroughTheSameGraphAndTimestamps) {
  const std::string dir = makeTestFolder("compare-graph");
  const std::string still = sourceVideo(dir, "smptebars");
  const std::vector<std::string> graph = {"/vf", "hflip,crop=120:100"};
  const Judged filtered = convertAndJudge(dir, still, graph, graph);
  const std::string psnr = figure(filtered.play.out, "PSNR in time: ");
  EXPECT_EQ(psnr, figure(filtered.play.out,
                         "ceiling (every frame on time in the default colour conversion): "));
  const ProgramResult unfiltered = runProgram(kQvnplayPath, {dir + "/M.QVN", "/compare", still});
  ASSERT_EQ(unfiltered.status, 0) << unfiltered.out << unfiltered.err;
  EXPECT_LT(std::stod(figure(unfiltered.out, "PSNR in time: ")) + 3.0, std::stod(psnr));
  const ProgramResult refused =
      runProgram(kQvnplayPath, {dir + "/M.QVN", "/compare", still, "/vf", "nosuch"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(
      refused.err.find("the video filter cannot be set up (No such filter: 'nosuch'): nosuch"),
      std::string::npos)
      << refused.err;

  // Five frames missing from the 20 of two seconds: still 20 movie frames, the one before the
  // gap on the screen for six of them.
  const std::string gappy = dir + "/gappy.mkv";
  ASSERT_TRUE(makeVideoWithFfmpeg(
      {"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=2,select='not(between(n,5,9))'", "-f",
       "lavfi", "-i", "sine=f=440:d=2", "-c:v", "ffv1", "-c:a", "flac", "-fps_mode", "passthrough"},
      gappy));
  const Judged judged = convertAndJudge(dir, gappy, {}, {});
  EXPECT_NE(judged.conversion.out.find("total frame:20\n"), std::string::npos);
  EXPECT_EQ(figure(judged.play.out, "source frames: "), "20");
  const std::vector<FrameLine> lines = frameLines(judged.report);
  ASSERT_EQ(lines.size(), 20u);
  for (size_t j = 5; j < 10; ++j) EXPECT_EQ(lines[j].ceiling_mse, lines[4].ceiling_mse) << j;
}

}  // namespace
