// qvnplay /compare: the movie judged in time against its source, on movies whose answer is
// known: hand-made movies that show every other source frame, and converted movies of a
// still picture and of a moving one.
#include "qvnplay/meter/compare_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/machine/v9958.h"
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

/// The figures' labels as the report writes them.
const std::string kCeiling = "ceiling (default colours): ";
const std::string kSsim = "SSIM in time: ";
/// The SSIM line's figure and its ceiling's.
const char kSsimFigures[] = "%.4f (ceiling (default colours) %.4f)";
const std::string kWhole =
    "whole (every picture against the source frame due within a second of its flip that it is "
    "closest to): ";
const std::string kWorst = "worst 5 % (the 5th percentile of the frames' whole figures): ";

/// Screen 8 bytes for (100, 100, 100) and (210, 210, 240), and how they are shown: both
/// 9, 9 and 15 levels off.
constexpr uint8_t kGreyByte = 0x6D;   // green 3, red 3, blue 1: (109, 109, 85)
constexpr uint8_t kLightByte = 0xDB;  // green 6, red 6, blue 3: (219, 219, 255)
constexpr double kLightOnItself = 9 * 9 + 9 * 9 + 15 * 15;

/// The PSNR of a mean squared error per pixel (over its three colour levels).
double pixelPsnr(double pixel_error) { return 10 * std::log10(255.0 * 255.0 * 3 / pixel_error); }

/// One line of the report's frame list, read back.
struct FrameLine {
  int64_t picture = -1;
  std::string mse;
  std::string ceiling_mse;
  std::string ssim;
  std::string ceiling_ssim;
  int64_t whole_frame = -1;
  std::string whole_mse;
};

/// The word after label in line.
std::string wordAfter(const std::string& line, const std::string& label) {
  const size_t begin = line.find(label) + label.size();
  return line.substr(begin, line.find_first_of(" ,", begin) - begin);
}

std::vector<FrameLine> frameLines(const std::string& report) {
  std::vector<FrameLine> lines;
  std::istringstream in(report.substr(report.find("frame errors")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("  frame ", 0) == 0) {
    FrameLine f;
    f.picture = std::stoll(wordAfter(line, ", picture "));
    f.mse = wordAfter(line, ", MSE ");
    f.ceiling_mse = wordAfter(line, ", ceiling MSE ");
    f.ssim = wordAfter(line, ", SSIM ");
    f.ceiling_ssim = wordAfter(line, ", ceiling SSIM ");
    f.whole_frame = std::stoll(wordAfter(line, ", whole: source frame "));
    f.whole_mse = wordAfter(line, ", whole: source frame " + std::to_string(f.whole_frame) + ", MSE ");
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
  const auto field = static_cast<double>(k60HzField.t_states);
  return std::floor(j / kAlternatingFps * kZ80ClockHz / field + 0.5) * field;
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
    EXPECT_EQ(figure(run.out, kCeiling),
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

TEST(CompareMeter, FramesDueOnTheSameFieldAreMatchedWithThePictureThatTheyShare) {
  // At 120 frames per second frames 2k and 2k + 1 are due on the same video field. The movie
  // shows (210, 210, 240) throughout: the first picture is matched with frame 1, due with
  // frame 0 but judged after it, and frame 0 takes that match too.
  const std::string dir = makeTestFolder("compare-same-field");
  const std::string source = dir + "/fast.mkv";
  const std::string level = "if(mod(N\\,2)\\,210\\,100)";
  makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=256x212:r=120:d=0.05", "-vf",
                       "format=rgb24,geq=r='" + level + "':g='" + level +
                           "':b='if(mod(N\\,2)\\,240\\,100)'",
                       "-c:v", "ffv1", "-pix_fmt", "bgr0"},
                      source);
  writeFile(dir + "/M.QVN", makeMovieFile({0xC3, 0x03, 0x90}, false, Bytes(kPictureBytes, kLightByte)));
  const ProgramResult run =
      runProgram(kQvnplayPath, {"M.QVN", "/compare", source, "/report", "r.txt"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(figure(run.out, "source frames: "), "6");
  EXPECT_EQ(figure(run.out, kWhole), decibels(pixelPsnr(kLightOnItself)));
  const std::vector<FrameLine> lines = frameLines(readText(dir + "/r.txt"));
  ASSERT_EQ(lines.size(), 6u);
  for (const FrameLine& f : lines) {
    EXPECT_EQ(f.whole_frame, 1);
    EXPECT_EQ(f.whole_mse, "129.000");  // 387 / 3
  }
}

// ---- A hand-made movie at a cut ---------------------------------------------------------

constexpr double kCutFps = 5.0;
constexpr int kCutFrames = 12;
constexpr int kCutFrame = 6;

/// 12 frames of 256 x 212 RGB, lossless, at 5 frames per second: a cut from grey
/// (100, 100, 100) in frames 0 to 5 to (210, 210, 240) in frames 6 to 11.
const std::string& cutSource() {
  static const std::string path = [] {
    const std::string file = makeTestFolder("compare-cut") + "/cut.mkv";
    makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=256x212:r=5:d=2.4", "-vf",
                         "format=rgb24,geq=r='if(lt(N\\,6)\\,100\\,210)':g='if(lt(N\\,6)\\,100\\,210)'"
                         ":b='if(lt(N\\,6)\\,100\\,240)'",
                         "-c:v", "ffv1", "-pix_fmt", "bgr0"},
                        file);
    return file;
  }();
  return path;
}

constexpr int kHalfPicture = kPictureBytes / 2;

/// Writes a whole page from its first byte: its upper half with upper, its lower half with
/// lower. Register 14 takes the address bits 16-14, then the address bits 13-0 follow.
void writePage(TimedStream& s, uint32_t base, uint8_t upper, uint8_t lower) {
  emitTimed(s, {0x3E, static_cast<uint8_t>(base >> 14), 0xD3, 0x99}, 21);  // LD A,nn; OUT (99h),A
  emitTimed(s, {0x3E, 0x8E, 0xD3, 0x99}, 21);  // into register 14
  emitTimed(s, {0x3E, 0x00, 0xD3, 0x99}, 21);  // address bits 7-0
  emitTimed(s, {0x3E, 0x40, 0xD3, 0x99}, 21);  // bits 13-8, write
  for (const uint8_t value : {upper, lower}) {
    emitTimed(s, {0x1E, value}, 8);  // LD E,nn
    for (int i = 0; i < kHalfPicture; ++i) emitTimed(s, {0xED, 0x59}, 15);  // OUT (C),E
  }
}

/// The start of the video field nearest to the due time of frame j of the cut source.
double cutDueTime(int j) {
  const auto field = static_cast<double>(k60HzField.t_states);
  return std::floor(j / kCutFps * kZ80ClockHz / field + 0.5) * field;
}

/// The SSIM of two uniform pictures of lumas a and b: its luminance term alone.
double uniformSsim(double a, double b) {
  const double c1 = 2.55 * 2.55;
  return (2 * a * b + c1) / (a * a + b * b + c1);
}

TEST(CompareMeter, HandMadeMoviesAtACutWholeOrNot) {
  // Squared error of one pixel as the judge sees it: each shot shown on itself, and the old
  // shot shown on the new one.
  const double kOnItself = kLightOnItself;                        // 387, for both
  const double kGreyOnLight = 101 * 101 + 101 * 101 + 155 * 155;  // 44427
  const double kCollageOnLight = (kOnItself + kGreyOnLight) / 2;  // upper half new, lower old
  // Lumas: the grey shot and its conversion, the light one and its conversion.
  const double kGreyLuma = 100;
  const double kGreyShownLuma = 0.299 * 109 + 0.587 * 109 + 0.114 * 85;
  const double kLightLuma = 0.299 * 210 + 0.587 * 210 + 0.114 * 240;
  const double kLightShownLuma = 0.299 * 219 + 0.587 * 219 + 0.114 * 255;
  const double kGreySsim = uniformSsim(kGreyShownLuma, kGreyLuma);
  const double kLightSsim = uniformSsim(kLightShownLuma, kLightLuma);
  const double kCeilingSsim = (kGreySsim + kLightSsim) / 2;
  struct Case {
    const char* name;
    /// The lower half of page 1, written before the cut (its upper half is the new shot);
    /// the frame at whose due time page 1 is shown; whether page 0 is written with the new
    /// shot after that and shown at frame 8.
    uint8_t page1_lower;
    int page1_frame;
    bool page0_after;
    /// The error per pixel of frames 6 and 7, in time and against their picture's match;
    /// and the source frame that each frame's picture is matched with.
    double error_6_and_7;
    double whole_6_and_7;
    std::vector<int64_t> whole_frames;
  } const kCases[] = {
      // The new shot on time: every frame sees its own conversion.
      {"on time", kLightByte, kCutFrame, false, kOnItself, kOnItself,
       {0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6, 6}},
      // Two frames late: those two see the old shot, whole.
      {"late", kLightByte, 8, false, kGreyOnLight, kOnItself, {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8}},
      // Half-written on time, then whole: the collage is no frame at all.
      {"collage", kGreyByte, kCutFrame, true, kCollageOnLight, kCollageOnLight,
       {0, 0, 0, 0, 0, 0, 6, 6, 8, 8, 8, 8}},
  };
  const std::string dir = makeTestFolder("compare-cut-movies");
  std::vector<std::string> outputs;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Page 0 shows the old shot from the start.
    TimedStream s;
    emitTimed(s, {0x3E, 0x80, 0xD3, 0xA4}, 20);  // LD A,80h; OUT (A4h),A: the first sample
    writePage(s, kPage1Base, kLightByte, c.page1_lower);
    flipAt(s, cutDueTime(c.page1_frame), kShowPage1);
    if (c.page0_after) {
      writePage(s, 0, kLightByte, kLightByte);
      flipAt(s, cutDueTime(8), kShowPage0);
    }
    writeFile(dir + "/M.QVN",
              makeMovieFile(endStream(s.writer), false, Bytes(kPictureBytes, kGreyByte)));
    const ProgramResult run =
        runProgram(kQvnplayPath, {"M.QVN", "/compare", cutSource(), "/report", "r.txt"}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    outputs.push_back(run.out);

    const double error = (10 * kOnItself + 2 * c.error_6_and_7) / kCutFrames;
    const double whole = (10 * kOnItself + 2 * c.whole_6_and_7) / kCutFrames;
    EXPECT_EQ(figure(run.out, "PSNR in time: "), decibels(pixelPsnr(error)));
    EXPECT_EQ(figure(run.out, kCeiling), decibels(pixelPsnr(kOnItself)));
    EXPECT_EQ(figure(run.out, kWhole), decibels(pixelPsnr(whole)));
    // Of 12 frames the 5th percentile is the lowest.
    EXPECT_EQ(figure(run.out, kWorst), decibels(pixelPsnr(c.whole_6_and_7)));
    const std::vector<FrameLine> lines = frameLines(readText(dir + "/r.txt"));
    ASSERT_EQ(lines.size(), c.whole_frames.size());
    for (size_t j = 0; j < lines.size(); ++j) EXPECT_EQ(lines[j].whole_frame, c.whole_frames[j]) << j;
  }
  const std::string& on_time = outputs[0];
  const std::string& late = outputs[1];
  const std::string& collage = outputs[2];
  // SSIM: the shots on time score the ceiling's; two frames late, those two score the old
  // shot against the new one.
  char ssim[64];
  std::snprintf(ssim, sizeof ssim, kSsimFigures, kCeilingSsim, kCeilingSsim);
  EXPECT_EQ(figure(on_time, kSsim), ssim);
  std::snprintf(ssim, sizeof ssim, kSsimFigures,
                (6 * kGreySsim + 4 * kLightSsim + 2 * uniformSsim(kGreyShownLuma, kLightLuma)) /
                    kCutFrames,
                kCeilingSsim);
  EXPECT_EQ(figure(late, kSsim), ssim);
  // In time the collage comes closer than the whole picture shown late; whole, far less so.
  EXPECT_GT(std::stod(figure(collage, "PSNR in time: ")), std::stod(figure(late, "PSNR in time: ")));
  EXPECT_GT(std::stod(figure(late, kWhole)), std::stod(figure(collage, kWhole)) + 3.0);
}

/// The labels of the lines on the pictures' timing and the cuts.
const std::string kTiming =
    "pictures' frames from their flips (the due time of the source frame that each picture is "
    "matched with, less the time of its flip): ";
const std::string kCuts = "cuts of the source (frames that change from the one before by a jump): ";
const std::string kCutDelay =
    "cut delay (the first flip of each new shot after its cut's due time): ";

/// The T-state of each page flip, from the report's list of flips.
std::vector<int64_t> flipTimes(const std::string& report) {
  std::vector<int64_t> times;
  std::istringstream in(report.substr(report.find("\npage flips:")));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("  frame ", 0) == 0 && line.find(": value 0x") != std::string::npos)
      times.push_back(std::stoll(wordAfter(line, " at T-state ")));
  return times;
}

/// Milliseconds from T-states a to b, as the report writes them.
std::string millisecondsFrom(double a, double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", (b - a) * 1000.0 / kZ80ClockHz);
  return text;
}

TEST(CompareMeter, ANewShotFlippedFramesAfterItsCutIsThatLate) {
  // The cut source (frame 6 is due 1.2 s in) and a movie whose new shot is flipped at the due
  // time of frame 6 + late.
  const std::string dir = makeTestFolder("compare-cut-delay");
  for (int late = 0; late <= 3; ++late) {
    SCOPED_TRACE(late);
    TimedStream s;
    emitTimed(s, {0x3E, 0x80, 0xD3, 0xA4}, 20);  // LD A,80h; OUT (A4h),A: the first sample
    writePage(s, kPage1Base, kLightByte, kLightByte);
    flipAt(s, cutDueTime(kCutFrame + late), kShowPage1);
    writeFile(dir + "/M.QVN",
              makeMovieFile(endStream(s.writer), false, Bytes(kPictureBytes, kGreyByte)));
    const ProgramResult run =
        runProgram(kQvnplayPath, {"M.QVN", "/compare", cutSource(), "/report", "r.txt"}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(figure(run.out, kCuts), "1 judged, 0 in the first second not judged");
    const std::string report = readText(dir + "/r.txt");
    const std::vector<int64_t> flips = flipTimes(report);
    ASSERT_EQ(flips.size(), 1u);
    // late frames of 5 per second, on the grid of video fields: 12 fields each.
    const double delay = static_cast<double>(flips[0]) - cutDueTime(kCutFrame);
    EXPECT_NEAR(delay, late * 12 * k60HzField.t_states, 100.0);
    const std::string ms = millisecondsFrom(cutDueTime(kCutFrame), static_cast<double>(flips[0]));
    EXPECT_EQ(figure(run.out, kCutDelay), "least " + ms + ", mean " + ms + ", most " + ms);
    EXPECT_NE(report.find("  cut at frame 6: due at T-state " +
                          std::to_string(static_cast<int64_t>(cutDueTime(kCutFrame))) +
                          ".0, picture 1 flipped at T-state " + std::to_string(flips[0]) + ", " +
                          ms + " after it\n"),
              std::string::npos)
        << report;
  }
}

/// 12 frames at 5 frames per second: grey (100, 100, 100) in frames 0 to 2 and 8 to 11,
/// (210, 210, 240) in frames 3 to 7: cuts at 0.6 s and at 1.6 s.
const std::string& twoCutSource() {
  static const std::string path = [] {
    const std::string file = makeTestFolder("compare-two-cuts") + "/cuts.mkv";
    const std::string light = "between(N\\,3\\,7)";
    makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=256x212:r=5:d=2.4", "-vf",
                         "format=rgb24,geq=r='if(" + light + "\\,210\\,100)':g='if(" + light +
                             "\\,210\\,100)':b='if(" + light + "\\,240\\,100)'",
                         "-c:v", "ffv1", "-pix_fmt", "bgr0"},
                        file);
    return file;
  }();
  return path;
}

TEST(CompareMeter, CutsOfTheFirstSecondAreListedButNotJudged) {
  const std::string dir = makeTestFolder("compare-first-second");
  // Page 0 grey, page 1 light: the light shot one frame late, the grey one two frames late.
  TimedStream s;
  emitTimed(s, {0x3E, 0x80, 0xD3, 0xA4}, 20);  // LD A,80h; OUT (A4h),A: the first sample
  writePage(s, kPage1Base, kLightByte, kLightByte);
  flipAt(s, cutDueTime(4), kShowPage1);
  flipAt(s, cutDueTime(10), kShowPage0);
  writeFile(dir + "/M.QVN",
            makeMovieFile(endStream(s.writer), false, Bytes(kPictureBytes, kGreyByte)));
  ProgramResult run =
      runProgram(kQvnplayPath, {"M.QVN", "/compare", twoCutSource(), "/report", "r.txt"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(figure(run.out, kCuts), "1 judged, 1 in the first second not judged");
  const std::string report = readText(dir + "/r.txt");
  const std::vector<int64_t> flips = flipTimes(report);
  ASSERT_EQ(flips.size(), 2u);
  const std::string first = millisecondsFrom(cutDueTime(3), static_cast<double>(flips[0]));
  const std::string second = millisecondsFrom(cutDueTime(8), static_cast<double>(flips[1]));
  EXPECT_EQ(figure(run.out, kCutDelay),
            "least " + second + ", mean " + second + ", most " + second);
  EXPECT_NE(report.find(", picture 1 flipped at T-state " + std::to_string(flips[0]) + ", " +
                        first + " after it (in the first second: not judged)\n"),
            std::string::npos)
      << report;
  // The grey picture of the second flip is matched with the grey frame due nearest to it,
  // not with the grey frames of the first second.
  const std::vector<FrameLine> lines = frameLines(report);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[11].whole_frame, 10);

  // Without a flip the new shots never come.
  writeFile(dir + "/M.QVN",
            makeMovieFile({0xC3, 0x03, 0x90}, false, Bytes(kPictureBytes, kGreyByte)));
  run = runProgram(kQvnplayPath, {"M.QVN", "/compare", twoCutSource()}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(figure(run.out, kCuts), "1 judged, 1 in the first second not judged");
  EXPECT_EQ(figure(run.out, kCutDelay), "none, new shots never shown: 1");
}

TEST(CompareMeter, APictureOfAFrameDueAfterItsFlipIsMatchedWithThatFrame) {
  // Ten frames per second of grey levels 10, 25, ..., 175. The movie starts black and shows
  // 0x6D, (109, 109, 85), from the due time of frame 3 on: closest to frame 6, level 100,
  // due three frames after its flip.
  const std::string dir = makeTestFolder("compare-after-flip");
  const std::string source = dir + "/ramp.mkv";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=256x212:r=10:d=1.2",
                                   "-vf", "format=rgb24,geq=r='10+15*N':g='10+15*N':b='10+15*N'",
                                   "-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                  source));
  TimedStream s;
  emitTimed(s, {0x3E, 0x80, 0xD3, 0xA4}, 20);  // LD A,80h; OUT (A4h),A: the first sample
  writePage(s, kPage1Base, kGreyByte, kGreyByte);
  flipAt(s, dueTime(3), kShowPage1);
  writeFile(dir + "/M.QVN", makeMovieFile(endStream(s.writer), false, Bytes(kPictureBytes, 0)));
  const ProgramResult run =
      runProgram(kQvnplayPath, {"M.QVN", "/compare", source, "/report", "r.txt"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string report = readText(dir + "/r.txt");
  const std::vector<FrameLine> lines = frameLines(report);
  ASSERT_EQ(lines.size(), 12u);
  for (size_t j = 0; j < lines.size(); ++j) EXPECT_EQ(lines[j].whole_frame, j < 3 ? 0 : 6) << j;
  EXPECT_EQ(lines[3].whole_mse, "129.000");  // 387 / 3
  // The first picture is of its moment; the second is of a frame 300 ms after its flip.
  const std::vector<int64_t> flips = flipTimes(report);
  ASSERT_EQ(flips.size(), 1u);
  const double after = (dueTime(6) - static_cast<double>(flips[0])) * 1000.0 / kZ80ClockHz;
  EXPECT_NEAR(after, 300.0, 0.5);
  char timing[96];
  std::snprintf(timing, sizeof timing, "least 0.0 ms, mean %.1f ms, most %.1f ms", after / 2,
                after);
  EXPECT_EQ(figure(run.out, kTiming), timing);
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
    EXPECT_EQ(psnr, figure(out, kCeiling));
    EXPECT_GT(std::stod(psnr), 15.0) << psnr;
    // Alike as the ceiling's and whole: every picture is its frame's own conversion.
    const std::string ssim = figure(out, kSsim);
    const std::string own = ssim.substr(0, ssim.find(' '));
    EXPECT_EQ(ssim, own + " (ceiling (default colours) " + own + ")");
    EXPECT_EQ(figure(out, kWhole), psnr);
    EXPECT_EQ(figure(out, kWorst), psnr);
    for (const FrameLine& f : frameLines(judged.report)) {
      EXPECT_EQ(f.mse, f.ceiling_mse);
      EXPECT_EQ(f.ssim, f.ceiling_ssim);
      EXPECT_EQ(f.whole_mse, f.ceiling_mse);
    }
  }

  // Judged with a placement other than the converter's, the same movie lies far off.
  const Judged misplaced = convertAndJudge(dir, source, {"/scale", "50"}, {});
  const std::string psnr = figure(misplaced.play.out, "PSNR in time: ");
  const std::string ceiling =
      figure(misplaced.play.out, kCeiling);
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
            std::stod(figure(out, kCeiling)));
  // A picture is first on the screen at the due time of the frame it was converted from,
  // and is that frame's conversion; the frames after it, until the next, see it stale.
  const std::vector<FrameLine> lines = frameLines(judged.report);
  ASSERT_EQ(lines.size(), 20u);
  // Whole, a picture is matched with its own frame or one closer still, and its stale frames
  // are charged the same.
  int stale = 0;
  for (size_t j = 0; j < lines.size(); ++j) {
    SCOPED_TRACE(j);
    if (j == 0 || lines[j].picture != lines[j - 1].picture) {
      EXPECT_EQ(lines[j].mse, lines[j].ceiling_mse);
      EXPECT_LE(std::stod(lines[j].whole_mse), std::stod(lines[j].mse));
    } else {
      stale += lines[j].mse != lines[j].ceiling_mse;
      EXPECT_EQ(lines[j].whole_mse, lines[j - 1].whole_mse);
      EXPECT_EQ(lines[j].whole_frame, lines[j - 1].whole_frame);
    }
  }
  EXPECT_GT(stale, 0);
  EXPECT_GT(std::stod(figure(out, kWhole)), std::stod(figure(out, "PSNR in time: ")));

  // Stills and a preview make the player pause elsewhere; the judgement stays the same.
  const ProgramResult with_outputs =
      runProgram(kQvnplayPath, {"M.QVN", "/compare", "source.mkv", "/png", "1,2", "/out", "p.mkv"},
                 dir);
  ASSERT_EQ(with_outputs.status, 0) << with_outputs.out << with_outputs.err;
  // The figures, without the lines that name the files each run wrote.
  const auto judgement = [](const std::string& text) {
    const size_t from = text.find("\nsource frames: ");
    return text.substr(from, text.find("\nwritten: ", from) - from);
  };
  EXPECT_EQ(judgement(with_outputs.out), judgement(out));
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
  EXPECT_EQ(psnr, figure(filtered.play.out, kCeiling));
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
