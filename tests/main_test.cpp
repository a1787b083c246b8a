// The program as its users meet it: command lines, what it prints and its exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/wide_text.h"
#include "setup/msx_models.h"
#include "setup/usage_text.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

const std::string kBanner = "Tavrin movie converter ver 0.1\n  https://qvnconv.example/\n";
constexpr int kFailure = 255;  // -1 as the shell sees it

ProgramResult convert(const std::vector<std::string>& args, const std::string& dir = "") {
  return runProgram(kQvnconvPath, args, dir);
}

std::string usageText() {
  return "使用方法:\n" + std::string(kQvnconvPath) + " <入力動画ファイル> [option]\n" +
         wideToUtf8(optionList());
}

// The option list as it has always begun; the options added since follow these lines.
const char* const kFirstOptionLines =
    "option:\n"
    " /sc8             :screen8用に変換\n"
    " /scale n         :画像サイズを%で指定(デフォルト:100)\n"
    " /size x,y        :画像サイズを(x,y)で指定\n"
    " /out <filename>  :出力ファイル名を指定(デフォルト:IMAGE.QVN)\n"
    " /start n         :変換開始フレームを指定(デフォルト:0)\n"
    " /end n           :変換終了フレームを指定(デフォルト:最後)\n"
    " /ss hh:mm:ss.ff  :変換開始位置を指定\n"
    " /to hh:mm:ss.ff  :変換終了位置を指定\n"
    " /cmt <comment>   :動画ファイルに含めるコメント(cp932で最長256byte)\n"
    " /a               :ドットアスペクト比を実機に合わせて補正する(縦を8/7に引き延ばす)\n"
    " /vol             :音量の正規化\n";

const char* const kEnglishOptionList =
    "option:\n"
    " /sc8             :convert for screen 8\n"
    " /scale n         :picture size in percent (default:100)\n"
    " /size x,y        :picture size as (x,y)\n"
    " /out <filename>  :output file name (default:IMAGE.QVN)\n"
    " /start n         :first frame to convert (default:0)\n"
    " /end n           :frame at which to stop (default:the last)\n"
    " /ss hh:mm:ss.ff  :start position as a time\n"
    " /to hh:mm:ss.ff  :end position as a time\n"
    " /cmt <comment>   :comment stored in the movie file (at most 256 bytes in cp932)\n"
    " /a               :correct the pixel aspect ratio to the real machine's (height stretched "
    "by 8/7)\n"
    " /vol             :normalise the volume\n"
    " /loud            :bring the sound to a listening level by its loudness (-16 LUFS; instead "
    "of /vol)\n"
    " /hq              :high-quality encoding for real footage (the conversion takes longer)\n"
    " /blit            :let the VDP's command engine copy what moved (implies /hq)\n"
    " /vf <filters>    :FFmpeg filters for the pictures before they are fitted (deinterlace, "
    "crop, ...)\n"
    " /msx <model>     :time the movie for that MSX model's VDP waits (for example FS-A1WX)\n"
    " /50hz            :time the movie for a V9958 at 50 Hz (European V9958 upgrades not "
    "switched to 60 Hz)\n";

// A 1-second clip at 25 frames per second with sound, made once for the tests of this file.
const std::string& clip25() {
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

TEST(Program, ShowsTheUsageWhenNoInputIsNamedOrWhenAsked) {
  const std::string list = wideToUtf8(optionList());
  EXPECT_EQ(list.rfind(kFirstOptionLines, 0), 0u) << list;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 18);
  const std::vector<std::string> kCommandLines[] = {
      {}, {"/sc8", "/a"}, {"--help"}, {"-h"}, {"/?"}, {"clip.mp4", "/sc8", "/?", "/SC8"},
  };
  for (const std::vector<std::string>& args : kCommandLines) {
    SCOPED_TRACE(args.empty() ? "" : args.back());
    const ProgramResult r = convert(args);
    EXPECT_EQ(r.out, kBanner + usageText());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kFailure);
  }
}

TEST(Program, ReportsBadOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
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

// The message names the file and gives the reason: the system's for a file that is missing
// or may not be read, the library's for one that is no video.
TEST(Program, ReportsAnInputThatCannotBeOpenedAndWhy) {
  const std::string folder = makeTestFolder("missing");
  std::ofstream(folder + "/words.mp4") << "no video in here\n";
  std::ofstream(folder + "/locked.mp4") << "no video in here either\n";
  std::filesystem::permissions(folder + "/locked.mp4", std::filesystem::perms::none);
  const struct Case {
    std::string name;
    const char* reason;
  } kCases[] = {
      {"no-such-file.mp4", "No such file or directory"},
      {"存在しない動画.mp4", "No such file or directory"},
      {"words.mp4", "Invalid data found when processing input"},
      {"locked.mp4", "Permission denied"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The superuser reads any file.
    if (c.name == "locked.mp4" && geteuid() == 0) continue;
    const std::string path = folder + "/" + c.name;
    const ProgramResult r = convert({path});
    EXPECT_EQ(r.out, kBanner + "入力ファイルを開けませんでした: " + path + "\n理由: " + c.reason + "\n");
    EXPECT_EQ(r.err, "動画ファイルのオープンに失敗しました(1)\n");
    EXPECT_EQ(r.status, kFailure);
  }
}

// A movie that cannot be created names the output path and the system's reason.
TEST(Program, ReportsAnOutputThatCannotBeCreatedAndWhy) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("no-output");
  const struct Case {
    std::string output;
    const char* reason;
  } kCases[] = {
      {folder + "/missing/out.qvn", "No such file or directory"},
      {folder, "Is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.output);
    const ProgramResult r = convert({clip25(), "/out", c.output});
    EXPECT_TRUE(r.out.ends_with("出力ファイルの作成に失敗しました\n" + c.output + ": " + c.reason +
                                "\n"))
        << r.out;
    EXPECT_EQ(r.status, kFailure);
  }
}

// Every message in the user's language: Japanese under a Japanese locale and under C, or none
// at all, English under any other, whether the machine has that locale or not (gettext
// serves the catalog under an installed locale, the program reads it itself otherwise).
TEST(Program, SpeaksTheLanguageOfTheLocale) {
  const std::string folder = makeTestFolder("language");
  const std::string missing = folder + "/missing.mp4";
  const std::string program(kQvnconvPath);
  const struct Case {
    std::vector<std::string> args;
    std::string japanese;
    std::string english;
    std::string japanese_err = "";
    std::string english_err = "";
  } kCases[] = {
      {{"--help"}, usageText(),
       "usage:\n" + program + " <input video file> [option]\n" + kEnglishOptionList},
      {{"in.mp4", "/SC8"}, "無効なオプションです:/SC8\n", "invalid option: /SC8\n"},
      {{"/size", "100", "in.mp4"}, "無効なサイズ指定です:100", "invalid size: 100"},
      {{"/msx", "MSX3"},
       "不明な機種です:MSX3\n機種:" + wideToUtf8(msxModelNames()) + "\n",
       "unknown MSX model: MSX3\nmodels: " + wideToUtf8(msxModelNames()) + "\n"},
      {{"in.mp4", "/msx", "hb-f1xd"},
       "HB-F1XD の VDP は V9938 で、スクリーン 8 しか表示できません。/sc8 を付けて変換してください\n",
       "HB-F1XD has a V9938, which shows screen 8 only: convert with /sc8\n"},
      {{missing},
       "入力ファイルを開けませんでした: " + missing + "\n理由: No such file or directory\n",
       "cannot open the input file: " + missing + "\nreason: No such file or directory\n",
       "動画ファイルのオープンに失敗しました(1)\n", "opening the video file failed (1)\n"},
      {{"/ss", "a:b:c"}, "", "", "Invalid time format. Use hh:mm:ss.ff\n",
       "Invalid time format. Use hh:mm:ss.ff\n"},
      {{"first.mp4", missing, "/start", "10", "/end", "12"},
       "入力ファイルが複数指定されています。最後の " + missing +
           " を変換し、ほかは変換しません\n入力ファイルを開けませんでした: " + missing +
           "\n理由: No such file or directory\n",
       "several input files are named: the last one, " + missing +
           ", is converted and the others are left alone\ncannot open the input file: " +
           missing + "\nreason: No such file or directory\n",
       "動画ファイルのオープンに失敗しました(1)\n", "opening the video file failed (1)\n"},
      // An option written with dashes: the lines after the message say which option it
      // looks like and which input is converted.
      {{missing, "--hq"},
       "入力ファイルが複数指定されています。最後の --hq を変換し、ほかは変換しません\n"
       "--hq は入力ファイル名として扱いました。オプションは / で始まります。/hq のことでしょうか\n"
       "変換する入力は --hq で、" + missing + " ではありません\n"
       "入力ファイルを開けませんでした: --hq\n理由: No such file or directory\n",
       "several input files are named: the last one, --hq, is converted and the others are "
       "left alone\n--hq was taken as the name of an input file: options begin with /. Did you "
       "mean /hq?\nthe input converted is --hq, not " + missing +
           "\ncannot open the input file: --hq\nreason: No such file or directory\n",
       "動画ファイルのオープンに失敗しました(1)\n", "opening the video file failed (1)\n"},
      {{"-sc8", missing},
       "入力ファイルが複数指定されています。最後の " + missing +
           " を変換し、ほかは変換しません\n"
           "-sc8 は入力ファイル名として扱いました。オプションは / で始まります。/sc8 のことでしょうか\n"
           "変換する入力は " + missing + " です\n入力ファイルを開けませんでした: " + missing +
           "\n理由: No such file or directory\n",
       "several input files are named: the last one, " + missing +
           ", is converted and the others are left alone\n-sc8 was taken as the name of an "
           "input file: options begin with /. Did you mean /sc8?\nthe input converted is " +
           missing + "\ncannot open the input file: " + missing +
           "\nreason: No such file or directory\n",
       "動画ファイルのオープンに失敗しました(1)\n", "opening the video file failed (1)\n"},
      {{"--out"}, "入力ファイルを開けませんでした: --out\n理由: No such file or directory\n"
                  "--out は入力ファイル名として扱いました。オプションは / で始まります。/out のことでしょうか\n",
       "cannot open the input file: --out\nreason: No such file or directory\n--out was taken "
       "as the name of an input file: options begin with /. Did you mean /out?\n",
       "動画ファイルのオープンに失敗しました(1)\n", "opening the video file failed (1)\n"},
  };
  const struct Locale {
    std::vector<std::string> env;
    bool english;
  } kLocales[] = {
      {{}, false},
      {{"LC_ALL=C"}, false},
      {{"LANG=C.UTF-8"}, false},
      {{"LC_ALL=POSIX", "LANG=de_DE.UTF-8"}, false},
      {{"LANG=ja_JP.UTF-8"}, false},
      {{"LC_MESSAGES=ja_JP.eucJP", "LANG=en_US.UTF-8"}, false},
      {{"LC_ALL=en_US.UTF-8"}, true},
      {{"LANG=en_ZZ.UTF-8"}, true},  // a locale that no machine has
      {{"LANG=de_DE.UTF-8", "LANGUAGE=ja"}, true},
      {{"LC_ALL=", "LC_MESSAGES=fr_FR.UTF-8", "LANG=ja_JP.UTF-8"}, true},
  };
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(testing::PrintToString(locale.env));
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.args.front());
      const ProgramResult r = runProgram(kQvnconvPath, c.args, "", locale.env);
      EXPECT_EQ(r.out, kBanner + (locale.english ? c.english : c.japanese));
      EXPECT_EQ(r.err, locale.english ? c.english_err : c.japanese_err);
      EXPECT_NE(r.status, 0);
    }
  }
}

// The last input named is converted, and the program says that the others are left alone.
TEST(Program, ConvertsTheLastOfSeveralInputs) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("several");
  const ProgramResult r = convert({folder + "/first.mp4", "second.mkv", clip25(), "/start", "10",
                                   "/end", "12"});
  EXPECT_EQ(r.out, kBanner + "入力ファイルが複数指定されています。最後の " + clip25() +
                       " を変換し、ほかは変換しません\n開始/終了フレームの指定が異常です\n開始:10\n終了:12\n");
  EXPECT_EQ(r.status, kFailure);
}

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
  const ProgramResult r = convert({"/scale", "0", "/ss", "-1", clip25()});
  EXPECT_EQ(r.out, kBanner + "source:64x48@25.000fps\n無効なサイズ指定です(0,0)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, kFailure);
}

// Sony's MSX2 models have a V9938, without YJK: a screen 12 movie for them is refused before
// anything is opened or written, a screen 8 one is made.
TEST(Program, MakesOnlyScreen8MoviesForAV9938Model) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("v9938");
  const std::string movie = folder + "/m.qvn";
  const ProgramResult refused = convert({clip25(), "/msx", "HB-F1XDmk2", "/out", movie});
  EXPECT_EQ(refused.out, kBanner +
                             "HB-F1XDmk2 の VDP は V9938 で、スクリーン 8 しか表示できません。"
                             "/sc8 を付けて変換してください\n");
  EXPECT_EQ(refused.status, kFailure);
  EXPECT_FALSE(std::filesystem::exists(movie));
  const ProgramResult made =
      convert({clip25(), "/msx", "HB-F1XDmk2", "/sc8", "/end", "3", "/out", movie});
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_NE(made.out.find("msx:HB-F1XDmk2 (Sony, no MSX-ENGINE, V9938, VDP wait 0)\n"),
            std::string::npos)
      << made.out;
  EXPECT_TRUE(std::filesystem::exists(movie));
}

// "/50hz" goes with every other option, and a line after the output size names the field; a
// movie for 60 Hz has no such line.
TEST(Program, NamesTheFieldOfA50HzMovie) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("fifty-hz");
  const std::string movie = folder + "/m.qvn";
  const ProgramResult made = convert(
      {clip25(), "/50hz", "/msx", "HB-F1XDmk2", "/sc8", "/blit", "/end", "3", "/out", movie});
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_NE(made.out.find("VDP wait 0)\nfield:50Hz (313 lines of 228 T-states)\n"),
            std::string::npos)
      << made.out;
  const ProgramResult sixty = convert({clip25(), "/end", "3", "/out", movie});
  EXPECT_EQ(sixty.status, 0) << sixty.out;
  EXPECT_EQ(sixty.out.find("field:"), std::string::npos) << sixty.out;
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
  std::ofstream(folder + "/words.srt") << "1\n00:00:00,000 --> 00:00:01,000\nwords\n";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-i", folder + "/words.srt"}, words));

  const ProgramResult no_audio = convert({silent, "/out", folder + "/silent.qvn"});
  EXPECT_EQ(no_audio.out.rfind(kBanner + "オーディオストリームがないため、無音で変換します\n"
                                         "source:64x48@10.000fps\n", 0),
            0u)
      << no_audio.out;
  EXPECT_NE(no_audio.out.find("total frame:5\n"), std::string::npos) << no_audio.out;
  EXPECT_EQ(no_audio.err, "");
  EXPECT_EQ(no_audio.status, 0);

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
  const std::string missing = folder + "/\xff\xfe-動画.mp4";  // not UTF-8 at all
  const ProgramResult r = runProgram("/bin/sh", {"-c", "\"$0\" \"$1\" >\"$2\" 2>&1", kQvnconvPath,
                                                 missing, log},
                                     "", {"LC_ALL=C", "LANG=C"});
  EXPECT_EQ(r.status, kFailure);
  std::ifstream in(log, std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, kBanner + "入力ファイルを開けませんでした: " + missing + "\n" +
                         "理由: No such file or directory\n" +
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
  EXPECT_NE(r.out.find("total frame:1\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(folder + "/song.qvn"));
}
