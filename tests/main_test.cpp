// The program as its users meet it: command lines, what it prints and its exit status.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/wide_text.h"
#include "setup/usage_text.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

// Printed ahead of every message, even when the arguments are refused, so each expected standard
// output below starts with it. A change to the program's banner has to be repeated here.
const std::string kBanner = "Tavrin movie converter ver 0.1\n  https://qvnconv.example/\n";
constexpr int kFailure = 255;  // -1 as the shell sees it

ProgramResult convert(const std::vector<std::string>& args, const std::string& dir = "") {
  return runProgram(kQvnconvPath, args, dir);
}

// The usage names the program by the path it was started with, so the expected text is built from
// kQvnconvPath. The option list is converted from wide text because the captured output is
// compared as UTF-8 bytes.
std::string usageText() {
  return "使用方法:\n" + std::string(kQvnconvPath) + " <入力動画ファイル> [option]\n" +
         wideToUtf8(kOptionList);
}

// A 1-second clip at 25 frames per second with sound, made once for the tests of this file.
const std::string& clip25() {
  // The lambda runs at the first call, so a run of tests that need no clip never starts ffmpeg.
  // Later calls return the same path.
  static const std::string path = [] {
    const std::string folder = makeTestFolder("main");
    const std::string file = folder + "/clip25.mkv";
    makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-f", "lavfi", "-i",
                         "sine=f=440:d=1", "-c:v", "mpeg4", "-c:a", "flac"},
                        file);
    return file;
  }();
  return path;
}

}  // namespace

TEST(Program, ShowsTheUsageWhenNoInputIsNamed) {
  // usageText() is built from kOptionList itself, so the comparison below would still pass if that
  // text were cut short by accident; the length, counted in wide characters, is the independent
  // check.
  EXPECT_EQ(std::wcslen(kOptionList), 431u);
  // Options alone, without an input, lead to the same usage text and failure status as an empty
  // command line.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                              std::vector<std::string>{"/sc8", "/a"}}) {
    const ProgramResult r = convert(args);
    EXPECT_EQ(r.out, kBanner + usageText());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kFailure);
  }
}

TEST(Program, ReportsBadOptions) {
  // Option names are case-sensitive: "/SC8" is refused, while "/sc8" is accepted in the usage
  // test. The colons in a time choose the format that its error names: none gives ss.ff, one
  // mm:ss.ff, two hh:mm:ss.ff, and three give the message without a format. A bad time is reported
  // even when no input is named, so it takes precedence over the usage text.
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
    // Bad options and sizes go to standard output with 255, bad times to standard error with 1.
    // Scripts can tell them apart, so keep both the stream and the status.
    int status;
  } const kCases[] = {
      {{"in.mp4", "/SC8"}, "無効なオプションです:/SC8\n", "", kFailure},
      {{"/scale2", "in.mp4"}, "無効なオプションです:/scale2\n", "", kFailure},
      {{"/"}, "無効なオプションです:/\n", "", kFailure},
      {{"/size", "100", "in.mp4"}, "無効なサイズ指定です:100", "", kFailure},
      {{"/size", "100,-1", "in.mp4"}, "無効なサイズ指定です:100", "", kFailure},
      {{"/ss", "1:2:3:4", "in.mp4"}, "", "Invalid time format.\n", 1},
      {{"/to", "", "in.mp4"}, "", "Invalid time format. Use ss.ff\n", 1},
      {{"/ss", "1 :30"}, "", "Invalid time format. Use mm:ss.ff\n", 1},
      {{"/ss", "a:b:c"}, "", "Invalid time format. Use hh:mm:ss.ff\n", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.out);
    const ProgramResult r = convert(c.args);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Program, ReportsAnInputThatCannotBeOpened) {
  const std::string folder = makeTestFolder("missing");
  for (const std::string name : {"no-such-file.mp4", "存在しない動画.mp4"}) {
    const std::string path = folder + "/" + name;
    const ProgramResult r = convert({path});
    EXPECT_EQ(r.out, kBanner + "入力ファイルを開けませんでした: " + path + "\n");
    EXPECT_EQ(r.err, "動画ファイルのオープンに失敗しました(1)\n");
    EXPECT_EQ(r.status, kFailure);
  }
}

// These ranges are refused before the "source:" line is printed. An unset start counts as 0 and an
// unset end as the largest int. Times are multiplied by the clip's rate, so "/ss 1" is frame 25,
// and it wins over "/start" whichever comes first. Products beyond int stop at its limits instead
// of wrapping, as 1e300 shows. A range such as 10 to 12 is refused although the clip has those
// frames.
TEST(Program, ChecksTheFrameRange) {
  ASSERT_FALSE(clip25().empty());
  struct Case {
    std::vector<std::string> options;
    int start;
    int end;
  } const kCases[] = {
      {{"/start", "10", "/end", "12"}, 10, 12},
      {{"/ss", "10", "/end", "200"}, 250, 200},          // 10 s at 25 fps
      {{"/start", "5", "/ss", "1", "/to", "1"}, 25, 25},  // a time beats "/start"
      {{"/ss", "1", "/start", "5", "/end", "27"}, 25, 27},
      {{"/start", "-3"}, -3, 2147483647},
      {{"/ss", "1e300"}, 2147483647, 2147483647},
      {{"/to", "-1e300"}, 0, -2147483647 - 1},
      {{"/end", "2"}, 0, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
    std::vector<std::string> args = c.options;
    args.push_back(clip25());
    const ProgramResult r = convert(args);
    EXPECT_EQ(r.out, kBanner + "開始/終了フレームの指定が異常です\n開始:" + std::to_string(c.start) +
                         "\n終了:" + std::to_string(c.end) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kFailure);
  }
}

TEST(Program, PrintsTheSourceAndRefusesAnInvalidSize) {
  ASSERT_FALSE(clip25().empty());
  // The negative time passes the range check, unlike "/start -3" above, so the run gets as far as
  // the size check. That check follows the opening of the source, hence the "source:" line before
  // the error.
  const ProgramResult r = convert({"/scale", "0", "/ss", "-1", clip25()});
  EXPECT_EQ(r.out, kBanner + "source:64x48@25.000fps\n無効なサイズ指定です(0,0)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, kFailure);
}

// A video without sound becomes a silent movie, with one line that says so; sound without a
// picture, or a file with neither, is refused.
TEST(Program, NeedsAPictureStreamAndMakesAVideoWithoutSoundSilent) {
  const std::string folder = makeTestFolder("streams");
  const std::string silent = folder + "/silent.mkv";
  const std::string sound = folder + "/sound.mka";
  const std::string words = folder + "/words.mkv";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=0.5", "-c:v",
                                   "mpeg4"},
                                  silent));
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "flac"}, sound));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffmpeg reads it.
  std::ofstream(folder + "/words.srt") << "1\n00:00:00,000 --> 00:00:01,000\nwords\n";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-i", folder + "/words.srt"}, words));

  const ProgramResult no_audio = convert({silent, "/out", folder + "/silent.qvn"});
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the later progress output free.
  EXPECT_EQ(no_audio.out.rfind(kBanner + "オーディオストリームがないため、無音で変換します\n"
                                         "source:64x48@10.000fps\n", 0),
            0u)
      << no_audio.out;
  // Half a second at 10 frames per second makes 5 frames.
  EXPECT_NE(no_audio.out.find("total frame:5\n"), std::string::npos) << no_audio.out;
  EXPECT_EQ(no_audio.err, "");
  EXPECT_EQ(no_audio.status, 0);

  // Missing sound is fatal only when there is no picture either; the message then names the audio
  // stream, with code 1. Sound without a picture gives code 2 below.
  const ProgramResult neither = convert({words});
  EXPECT_EQ(neither.out, kBanner + "オーディオストリームが見つかりませんでした\n");
  EXPECT_EQ(neither.err, "動画ファイルのオープンに失敗しました(1)\n");
  EXPECT_EQ(neither.status, kFailure);

  const ProgramResult no_video = convert({sound});
  EXPECT_EQ(no_video.out, kBanner + "ビデオストリームが見つかりませんでした\n");
  EXPECT_EQ(no_video.err, "動画ファイルのオープンに失敗しました(2)\n");
  EXPECT_EQ(no_video.status, kFailure);
}

TEST(Program, KeepsTheOrderOfItsLinesAndAnyFileName) {
  // Standard output and standard error into one file: the lines come in the order printed.
  const std::string folder = makeTestFolder("order");
  const std::string log = folder + "/log.txt";
  // The hyphen also ends the hex escape, which would otherwise take in any hex digits that
  // followed.
  const std::string missing = folder + "/\xff\xfe-動画.mp4";  // not UTF-8 at all
  // The arguments after the script become $0, $1 and $2, so the paths need no shell quoting. With
  // standard output going to a file, it is normally buffered while standard error is not, so the
  // order holds only if the program flushes the first before writing the second.
  const ProgramResult r = runProgram("/bin/sh", {"-c", "\"$0\" \"$1\" >\"$2\" 2>&1", kQvnconvPath,
                                                 missing, log},
                                     "", {"LC_ALL=C", "LANG=C"});
  EXPECT_EQ(r.status, kFailure);
  std::ifstream in(log, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, kBanner + "入力ファイルを開けませんでした: " + missing + "\n" +
                         "動画ファイルのオープンに失敗しました(1)\n");
}

TEST(Program, TakesTheBaseRateOfAStreamWithoutAnAverageRate) {
  // A cover picture has no average frame rate; its stream's base rate stands in.
  const std::string folder = makeTestFolder("cover");
  const std::string cover = folder + "/cover.png";
  const std::string song = folder + "/song.mp3";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:d=0.1", "-frames:v",
                                   "1"},
                                  cover));
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "sine=d=1", "-i", cover, "-map", "0",
                                   "-map", "1", "-c:a", "mp3", "-c:v", "png", "-disposition:v",
                                   "attached_pic"},
                                  song));
  const ProgramResult r = convert({song, "/out", folder + "/song.qvn"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("source:64x48@90000.000fps\n"), std::string::npos) << r.out;
  // The single cover picture gives one movie frame, despite the very high rate and the second of
  // sound.
  EXPECT_NE(r.out.find("total frame:1\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(folder + "/song.qvn"));
}
