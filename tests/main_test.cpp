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

// Expected output is built by putting these two lines in front of a message, for both languages:
// SpeaksTheLanguageOfTheLocale adds the same banner to its Japanese and its English texts. Where
// earlier lines don't matter, a test looks at the end of the output or searches in it instead.
const std::string kBanner = "Tavrin movie converter ver 0.1\n  https://qvnconv.example/\n";
// An exit status keeps only its low eight bits, so -1 arrives as 255. The time format errors in
// ReportsBadOptions end with 1 instead, which is why that table has a status for each case.
constexpr int kFailure = 255;  // -1 as the shell sees it

// Runs the converter with no locale variables added, so the expected texts of its callers are the
// Japanese ones. A test that needs English calls runProgram itself and passes the variables. With
// relative file names, dir is the folder they are relative to.
ProgramResult convert(const std::vector<std::string>& args, const std::string& dir = "") {
  return runProgram(kQvnconvPath, args, dir);
}

// The expected usage holds the path by which the program was started, so it is put together at run
// time. The option lines come from optionList(), the converter's own list, so a line lost there
// would go unnoticed by this comparison; ShowsTheUsageWhenNoInputIsNamedOrWhenAsked checks the
// list against text written out here.
std::string usageText() {
  return "使用方法:\n" + std::string(kQvnconvPath) + " <入力動画ファイル> [option]\n" +
         wideToUtf8(optionList()) +
         "入力ファイルを複数指定すると、それぞれを名前の拡張子を .QVN にした動画に変換します"
         "(/out にはフォルダを指定)\n";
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

// Written out in full, unlike the Japanese usage, and compared to the last character after the
// English "usage:" line. A new or reworded option must therefore be changed here too, as must the
// note on several input files that ends the text.
const char* const kEnglishOptionsAndNote =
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
    "switched to 60 Hz)\n"
    "several input files: each becomes a movie of its own name with .QVN (/out then names a "
    "folder)\n";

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
  // Searching backwards from position 0 can match at 0 only, so this asks whether the list begins
  // with these lines and leaves the rest of it open.
  EXPECT_EQ(list.rfind(kFirstOptionLines, 0), 0u) << list;
  // One heading, the eleven options of kFirstOptionLines and six more (/loud, /hq, /blit, /vf,
  // /msx, /50hz) make 1 + 11 + 6 = 18 lines. Adding an option means raising this number.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 18);
  // Options without an input get the usage just as an empty command line does. In the last case
  // "/?" wins although an input is named and the invalid "/SC8" follows it: no complaint about
  // that option may appear.
  const std::vector<std::string> kCommandLines[] = {
      {}, {"/sc8", "/a"}, {"--help"}, {"-h"}, {"/?"}, {"clip.mp4", "/sc8", "/?", "/SC8"},
  };
  for (const std::vector<std::string>& args : kCommandLines) {
    // back() on an empty vector is undefined, and the first command line is empty.
    SCOPED_TRACE(args.empty() ? "" : args.back());
    const ProgramResult r = convert(args);
    EXPECT_EQ(r.out, kBanner + usageText());
    EXPECT_EQ(r.err, "");
    // Asking for help ends with the same failure status as naming no input.
    EXPECT_EQ(r.status, kFailure);
  }
}

TEST(Program, ReportsBadOptions) {
  // Bad options and sizes are reported on standard output with status 255, bad times on standard
  // error with status 1. The number of colons picks the time message: "" asks for ss.ff, "1 :30"
  // for mm:ss.ff, "a:b:c" for hh:mm:ss.ff, and "1:2:3:4" fits no form and gets the bare message.
  // Some cases name no input at all, so the option error has to come before the usage. For
  // "100,-1" the message shows 100 alone, and neither size message ends in a newline.
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
    int status;
  } const kCases[] = {
      {{"in.mp4", "/SC8"}, "無効なオプションです:/SC8\nオプションは小文字で書きます。/sc8 のことでしょうか\n",
       "", kFailure},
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
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the converter is started on it.
  std::ofstream(folder + "/words.mp4") << "no video in here\n";
  std::ofstream(folder + "/locked.mp4") << "no video in here either\n";
  // Without any permission bits, opening fails for an ordinary user before the contents matter, so
  // this file gives the system's reason and not the library's, though it is no video either.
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
    // The path has to come back exactly as it was given, Japanese file name included. The reason
    // stays in English within the Japanese message, since it is the text of the system or of the
    // library.
    EXPECT_EQ(r.out, kBanner + "入力ファイルを開けませんでした: " + path + "\n理由: " + c.reason + "\n");
    EXPECT_EQ(r.err, "動画ファイルのオープンに失敗しました(1)\n");
    EXPECT_EQ(r.status, kFailure);
  }
}

// A movie that cannot be created names the output path and the system's reason.
TEST(Program, ReportsAnOutputThatCannotBeCreatedAndWhy) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("no-output");
  // The two ways to fail differ: in the first the folder of the output does not exist and is not
  // created for it, in the second the output path is itself an existing folder.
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
    // Only the end is compared, because the clip opens properly here and the lines about it are
    // printed before the output file is tried.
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
  // Both texts are given without the banner. The error texts default to empty, so a case names
  // them only when something goes to standard error. The time format message is the one whose
  // wording is the same in both languages.
  const struct Case {
    std::vector<std::string> args;
    std::string japanese;
    std::string english;
    std::string japanese_err = "";
    std::string english_err = "";
  } kCases[] = {
      {{"--help"}, usageText(),
       "usage:\n" + program + " <input video file> [option]\n" + kEnglishOptionsAndNote},
      {{"in.mp4", "/SC8"},
       "無効なオプションです:/SC8\nオプションは小文字で書きます。/sc8 のことでしょうか\n",
       "invalid option: /SC8\noptions are written in lower case: did you mean /sc8?\n"},
      {{"/HQ", "in.mp4"},
       "無効なオプションです:/HQ\nオプションは小文字で書きます。/hq のことでしょうか\n",
       "invalid option: /HQ\noptions are written in lower case: did you mean /hq?\n"},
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
      // Several inputs: a line before each, and the summary with the messages of each that
      // failed.
      {{"first.mp4", missing, "/start", "10", "/end", "12"},
       "入力 1/2: first.mp4 を first.QVN に変換します\n"
       "入力ファイルを開けませんでした: first.mp4\n理由: No such file or directory\n"
       "入力 2/2: " + missing + " を missing.QVN に変換します\n"
       "入力ファイルを開けませんでした: " + missing + "\n理由: No such file or directory\n"
       "変換した入力: 0 件 (2 件のうち)\n"
       "変換できなかった入力: first.mp4\n"
       "  入力ファイルを開けませんでした: first.mp4\n  理由: No such file or directory\n"
       "  動画ファイルのオープンに失敗しました(1)\n"
       "変換できなかった入力: " + missing + "\n"
       "  入力ファイルを開けませんでした: " + missing + "\n  理由: No such file or directory\n"
       "  動画ファイルのオープンに失敗しました(1)\n",
       "input 1/2: converting first.mp4 into first.QVN\n"
       "cannot open the input file: first.mp4\nreason: No such file or directory\n"
       "input 2/2: converting " + missing + " into missing.QVN\n"
       "cannot open the input file: " + missing + "\nreason: No such file or directory\n"
       "inputs converted: 0 (of 2)\n"
       "not converted: first.mp4\n"
       "  cannot open the input file: first.mp4\n  reason: No such file or directory\n"
       "  opening the video file failed (1)\n"
       "not converted: " + missing + "\n"
       "  cannot open the input file: " + missing + "\n  reason: No such file or directory\n"
       "  opening the video file failed (1)\n",
       "動画ファイルのオープンに失敗しました(1)\n動画ファイルのオープンに失敗しました(1)\n",
       "opening the video file failed (1)\nopening the video file failed (1)\n"},
      // An option written with dashes among several inputs: nothing is converted, and the line
      // before the message says which option it looks like.
      {{missing, "--hq"},
       "--hq は入力ファイル名として扱いました。オプションは / で始まります。/hq のことでしょうか\n"
       "オプションのように書かれた入力がファイルではないため、どれも変換しません\n",
       "--hq was taken as the name of an input file: options begin with /. Did you mean /hq?\n"
       "an input written as an option is no file: nothing is converted\n"},
      {{"clip.mp4", "-o", "out.qvn"},
       "-o は入力ファイル名として扱いました。オプションは / で始まります。/out のことでしょうか\n"
       "オプションのように書かれた入力がファイルではないため、どれも変換しません\n",
       "-o was taken as the name of an input file: options begin with /. Did you mean /out?\n"
       "an input written as an option is no file: nothing is converted\n"},
      {{"a.mp4", "b/a.mkv"},
       "a.mp4 と b/a.mkv はどちらも動画 a.QVN になるため、どれも変換しません。どちらかの名前を"
       "変えるか、別々に変換してください\n",
       "a.mp4 and b/a.mkv would both become the movie a.QVN: nothing is converted. Rename one of "
       "them, or convert them one at a time\n"},
      {{"a.mp4", "b.mp4", "/out", missing},
       "入力ファイルが複数あるときは、/out には動画を置くフォルダを指定します。" + missing +
           " はフォルダではありません\n",
       "with several input files, /out names the folder for their movies: " + missing +
           " is no folder\n"},
      {{"--out"}, "入力ファイルを開けませんでした: --out\n理由: No such file or directory\n"
                  "--out は入力ファイル名として扱いました。オプションは / で始まります。/out のことでしょうか\n",
       "cannot open the input file: --out\nreason: No such file or directory\n--out was taken "
       "as the name of an input file: options begin with /. Did you mean /out?\n",
       "動画ファイルのオープンに失敗しました(1)\n", "opening the video file failed (1)\n"},
  };
  // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG.
  // So LC_ALL=POSIX gives Japanese in spite of a German LANG, and LC_MESSAGES=ja_JP.eucJP does so
  // in spite of an English one. An empty LC_ALL is passed over: French from LC_MESSAGES then
  // decides, which means English, although LANG is Japanese. LANGUAGE=ja does not turn a German
  // locale into Japanese.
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
  // Each case runs under each locale, 14 cases times 10 locales, so a case added to the table
  // costs ten more runs of the program.
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(testing::PrintToString(locale.env));
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.args.front());
      const ProgramResult r = runProgram(kQvnconvPath, c.args, "", locale.env);
      EXPECT_EQ(r.out, kBanner + (locale.english ? c.english : c.japanese));
      EXPECT_EQ(r.err, locale.english ? c.english_err : c.japanese_err);
      // The time format case ends with 1 and the others with 255; this test is about the texts, so
      // it asks only that the run failed.
      EXPECT_NE(r.status, 0);
    }
  }
}

// Each input becomes a movie of its own, named after it, in the current folder or the folder
// that "/out" names: the same movie, byte for byte, as a run on that input alone makes. A
// broken input is named in the summary with its messages, the others are converted all the
// same, and the status says that one failed.
TEST(Program, ConvertsEachOfSeveralInputsIntoAMovieOfItsOwn) {
  const std::string folder = makeTestFolder("several");
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=0.4", "-f", "lavfi",
                                   "-i", "sine=f=440:d=0.4", "-c:v", "mpeg4", "-c:a", "flac"},
                                  folder + "/a.mkv"));
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "smptebars=s=80x60:r=15:d=0.4", "-f",
                                   "lavfi", "-i", "sine=f=660:d=0.4", "-c:v", "mjpeg", "-c:a",
                                   "pcm_s16le"},
                                  folder + "/c.mov"));
  // The input that cannot be converted stands between two good ones in the runs below, so a
  // converter that stopped at the first failure would leave c.mov without its movie.
  std::ofstream(folder + "/b.mp4") << "no video in here\n";
  std::filesystem::create_directory(folder + "/movies");
  std::filesystem::create_directory(folder + "/alone");
  // The reference movies: one run for each input by itself. They keep the input's file name, so
  // alone/a.mkv is a movie and not a copy of the clip.
  for (const char* input : {"a.mkv", "c.mov"}) {
    const ProgramResult alone =
        convert({input, "/hq", "/out", std::string("alone/") + input}, folder);
    // Without both references the byte comparisons below would mean nothing, so the test stops
    // here.
    ASSERT_EQ(alone.status, 0) << alone.out;
  }

  // Both sets hold "/hq" because the references were made with it; a run with other options would
  // not give the same bytes. The first set writes into the current folder, the second into the
  // folder named by "/out".
  const std::vector<std::string> kOptions[] = {{"/hq"}, {"/hq", "/out", "movies"}};
  for (const std::vector<std::string>& options : kOptions) {
    // Only the set with "/out" has more than one entry. The prefix serves both for finding the
    // files and for the path that the program prints before each conversion.
    const std::string into = options.size() > 1 ? "movies/" : "";
    SCOPED_TRACE(into);
    std::vector<std::string> args = {"a.mkv", "b.mp4", "c.mov"};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramResult r = convert(args, folder);
    // Two of three inputs succeed, and the status is still that of a failure.
    EXPECT_EQ(r.status, kFailure);
    EXPECT_EQ(r.err, "動画ファイルのオープンに失敗しました(1)\n");
    EXPECT_EQ(readFileBytes(folder + "/" + into + "a.QVN"), readFileBytes(folder + "/alone/a.mkv"));
    EXPECT_EQ(readFileBytes(folder + "/" + into + "c.QVN"), readFileBytes(folder + "/alone/c.mov"));
    // The failed input must not leave an empty or partial movie behind.
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + into + "b.QVN"));

    // The lines before each conversion come in order, and the summary ends the output.
    const std::string lines[] = {
        "入力 1/3: a.mkv を " + into + "a.QVN に変換します\nsource:64x48@25.000fps\n",
        "入力 2/3: b.mp4 を " + into + "b.QVN に変換します\n入力ファイルを開けませんでした: b.mp4\n",
        "入力 3/3: c.mov を " + into + "c.QVN に変換します\nsource:80x60@15.000fps\n",
    };
    // Each search starts where the line before was found, so a line that comes too early is not
    // found. Once a search fails, at is npos and the searches after it fail as well; the first
    // failure reported is the one to look at.
    size_t at = 0;
    for (const std::string& line : lines) {
      at = r.out.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << r.out;
    }
    // The messages of the failed input appear a second time here, indented under its name,
    // including the line that went to standard error during the run.
    EXPECT_TRUE(r.out.ends_with("変換した入力: 2 件 (3 件のうち)\n"
                                "変換できなかった入力: b.mp4\n"
                                "  入力ファイルを開けませんでした: b.mp4\n"
                                "  理由: Invalid data found when processing input\n"
                                "  動画ファイルのオープンに失敗しました(1)\n"))
        << r.out;
  }

  // All converted: the status is 0.
  const ProgramResult all = convert({"a.mkv", "c.mov", "/out", "movies"}, folder);
  EXPECT_EQ(all.status, 0) << all.out;
  // The last round of the loop above already wrote movies/c.QVN, hence the line about a replaced
  // file. With no failure, the summary is its one counting line.
  EXPECT_TRUE(all.out.ends_with("既存のファイルを置き換えました:movies/c.QVN\n"
                                "変換した入力: 2 件 (2 件のうち)\n"))
      << all.out;
}

// What would lose a movie or an option is refused before anything is written: "/out" that
// names a file, two inputs with one movie name, an option written with dashes.
TEST(Program, RefusesSeveralInputsBeforeWritingAnything) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("several-refused");
  std::filesystem::copy_file(clip25(), folder + "/clip.mkv");
  std::filesystem::create_directory(folder + "/other");
  // The names differ in folder, extension and case, and still collide: clip.mkv and Clip.mp4 would
  // become clip.QVN and Clip.QVN, which count as one movie name.
  std::filesystem::copy_file(clip25(), folder + "/other/Clip.mp4");
  // Serves two purposes: an existing file that "/out" wrongly names as a folder, and a file whose
  // text shows whether a refused run wrote to it.
  std::ofstream(folder + "/old.qvn") << "an earlier movie";
  // "movies" does not exist, and a missing folder is refused rather than created. In the last case
  // "-o" and "old.qvn" both count as inputs, so the run is one with three inputs and the one
  // written like an option stops it.
  const struct Case {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{"clip.mkv", "other/Clip.mp4", "/out", "movies"},
       "入力ファイルが複数あるときは、/out には動画を置くフォルダを指定します。movies はフォルダではありません\n"},
      {{"clip.mkv", "other/Clip.mp4", "/out", "old.qvn"},
       "入力ファイルが複数あるときは、/out には動画を置くフォルダを指定します。old.qvn はフォルダではありません\n"},
      {{"clip.mkv", "other/Clip.mp4"},
       "clip.mkv と other/Clip.mp4 はどちらも動画 Clip.QVN になるため、どれも変換しません。"
       "どちらかの名前を変えるか、別々に変換してください\n"},
      {{"clip.mkv", "-o", "old.qvn"},
       "-o は入力ファイル名として扱いました。オプションは / で始まります。/out のことでしょうか\n"
       "オプションのように書かれた入力がファイルではないため、どれも変換しません\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.out);
    const ProgramResult r = convert(c.args, folder);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kFailure);
    // Nothing may have been added or removed in the folder itself. The iterator gives its entries
    // in no particular order and does not enter "other", so the names are sorted and compared at
    // this level only.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"clip.mkv", "old.qvn", "other"}));
    // The name alone would still be there if the file had been opened for writing and emptied, so
    // its contents are compared too.
    const std::vector<uint8_t> old = readFileBytes(folder + "/old.qvn");
    EXPECT_EQ(std::string(old.begin(), old.end()), "an earlier movie");
  }
}

// After the statistics, the movie's size and its MB per minute, in the user's language; no
// FAT16 warning for a small movie. The output is otherwise what it always was.
TEST(Program, SaysTheMoviesSizeAfterTheStatistics) {
  ASSERT_FALSE(clip25().empty());
  const std::string folder = makeTestFolder("size-line");
  const std::string movie = folder + "/m.qvn";
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Japanese");
    // Replacing a movie adds a line about it at the end of the output, which would break the exact
    // comparison below in the second round. In the first round there is no file yet, and remove
    // then just returns false.
    std::filesystem::remove(movie);
    const ProgramResult r =
        runProgram(kQvnconvPath, {clip25(), "/out", movie}, "",
                   {english ? "LC_ALL=en_US.UTF-8" : "LC_ALL=C"});
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t bytes = readFileBytes(movie).size();
    ASSERT_GT(bytes, 54784u);
    // 25 frames at 25 per second: one second of movie.
    char size_line[256];
    // An MB is a million bytes here, and because the movie lasts one second its rate for a minute
    // is 60 times its size. A movie of 600000 bytes would give "0.6 MB, 36.0 MB a minute". A clip
    // of another length would need another factor.
    std::snprintf(size_line, sizeof size_line,
                  english ? "movie size: %zu bytes (%.1f MB, %.1f MB a minute)\n"
                          : "動画のサイズ:%zu バイト (%.1f MB、1 分あたり %.1f MB)\n",
                  bytes, bytes / 1e6, bytes / 1e6 * 60.0);
    EXPECT_NE(r.out.find("total frame:25\n"), std::string::npos) << r.out;
    // The last statistics line is found by its label, whatever its value. All that follows its
    // line end must be the size line and nothing more, so a new line printed after the statistics
    // has to be added here.
    const size_t last_statistics = r.out.rfind("max burst drop frame:");
    ASSERT_NE(last_statistics, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find('\n', last_statistics) + 1), size_line);
    EXPECT_EQ(r.out.find("FAT16"), std::string::npos);
  }
}

// A start past the end of the video: the message as it always was, then the video's length.
TEST(Program, NamesTheLengthOfTheVideoForAStartPastItsEnd) {
  ASSERT_FALSE(clip25().empty());
  // A time is turned into a frame number before it is reported: 0:30 is 30 s, and 30 * 25 = 750.
  // "/start 40" is reported unchanged. Both lie past the clip's 25 frames, and the length is given
  // as a time and in frames whichever option was used.
  const struct Case {
    std::vector<std::string> options;
    std::string japanese;
    std::string english;
  } kCases[] = {
      {{"/ss", "0:30"},
       "開始フレーム以降に変換できるフレームがありません\n開始:750\n"
       "動画の長さは 00:00:01.00 (25 フレーム) です。開始位置はそれより前にしてください\n",
       "no frame to convert from the start frame on\nstart:750\n"
       "the video is 00:00:01.00 long (25 frames): the start must lie before its end\n"},
      {{"/start", "40"},
       "開始フレーム以降に変換できるフレームがありません\n開始:40\n"
       "動画の長さは 00:00:01.00 (25 フレーム) です。開始位置はそれより前にしてください\n",
       "no frame to convert from the start frame on\nstart:40\n"
       "the video is 00:00:01.00 long (25 frames): the start must lie before its end\n"},
  };
  const std::string folder = makeTestFolder("past-the-end");
  for (const Case& c : kCases) {
    for (const bool english : {false, true}) {
      SCOPED_TRACE(c.japanese + (english ? " in English" : ""));
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {clip25(), "/out", folder + "/m.qvn"});
      const ProgramResult r = runProgram(kQvnconvPath, args, "",
                                         {english ? "LC_ALL=en_US.UTF-8" : "LC_ALL=C"});
      // The progress text ends in a carriage return and not a newline, so the message follows it
      // on the same line of output. It is the same in both languages, and the lines about the
      // source before it are not compared.
      EXPECT_TRUE(r.out.ends_with("Seek...\r" + (english ? c.english : c.japanese))) << r.out;
      EXPECT_EQ(r.status, kFailure);
      // The output path was given, but a start that yields no frame must leave no movie there.
      EXPECT_FALSE(std::filesystem::exists(folder + "/m.qvn"));
    }
  }
}

// Each range here is refused because its start is negative, its end lies before its start, or it
// is too short: 10 to 12, 25 to 27 and 0 to 2 hold two frames each, while other tests convert with
// "/end 3" from frame 0. A time beats "/start" whichever of them comes first. Times too large for
// an int are clamped: 1e300 s gives 2147483647 and -1e300 s the lowest int. Without "/end" the end
// is 2147483647.
TEST(Program, ChecksTheFrameRange) {
  ASSERT_FALSE(clip25().empty());
  struct Case {
    std::vector<std::string> options;
    int start;
    // The lowest int is written as -2147483647 - 1 in the table because 2147483648 by itself does
    // not fit an int.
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
    // The expected output has no "source:" line, so the range must be checked before that line is
    // printed, although the times among the cases need the clip's frame rate and so an opened
    // video.
    EXPECT_EQ(r.out, kBanner + "開始/終了フレームの指定が異常です\n開始:" + std::to_string(c.start) +
                         "\n終了:" + std::to_string(c.end) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kFailure);
  }
}

TEST(Program, PrintsTheSourceAndRefusesAnInvalidSize) {
  ASSERT_FALSE(clip25().empty());
  // The negative time draws no range error here, unlike "/start -3" in ChecksTheFrameRange: the
  // run gets as far as the source line and is stopped by the size, since 0 percent of 64x48 is
  // (0,0).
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
  // The whole output is compared: with no "source:" line in it, the refusal comes before the clip
  // is reported on.
  EXPECT_EQ(refused.out, kBanner +
                             "HB-F1XDmk2 の VDP は V9938 で、スクリーン 8 しか表示できません。"
                             "/sc8 を付けて変換してください\n");
  EXPECT_EQ(refused.status, kFailure);
  EXPECT_FALSE(std::filesystem::exists(movie));
  // The same model and output path with "/sc8" added, so the screen is what decides. "/end 3"
  // keeps the conversion short.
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
  // The searched text runs across a line end: it starts with the close of the model's line, so the
  // field has to be named on the very next line.
  EXPECT_NE(made.out.find("VDP wait 0)\nfield:50Hz (313 lines of 228 T-states)\n"),
            std::string::npos)
      << made.out;
  // Without "/50hz" the word must be missing from the whole output, not just from that place.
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
  // Subtitles alone, put into a Matroska file below, make a file that the library opens without
  // complaint and that has neither pictures nor sound. A plain text file would fail earlier, as an
  // input that cannot be opened.
  std::ofstream(folder + "/words.srt") << "1\n00:00:00,000 --> 00:00:01,000\nwords\n";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-i", folder + "/words.srt"}, words));

  const ProgramResult no_audio = convert({silent, "/out", folder + "/silent.qvn"});
  // The notice has to come straight after the banner and before the source line; the search from
  // position 0 accepts a match at the start only.
  EXPECT_EQ(no_audio.out.rfind(kBanner + "オーディオストリームがないため、無音で変換します\n"
                                         "source:64x48@10.000fps\n", 0),
            0u)
      << no_audio.out;
  // Half a second at 10 frames per second is 5 frames: the missing sound does not shorten the
  // movie.
  EXPECT_NE(no_audio.out.find("total frame:5\n"), std::string::npos) << no_audio.out;
  EXPECT_EQ(no_audio.err, "");
  EXPECT_EQ(no_audio.status, 0);

  const ProgramResult neither = convert({words});
  // With both streams missing, the message is the one about sound, and the picture is not
  // mentioned. A video without sound gets past this point, so the refusal needs both to be absent.
  EXPECT_EQ(neither.out, kBanner + "オーディオストリームが見つかりませんでした\n");
  EXPECT_EQ(neither.err, "動画ファイルのオープンに失敗しました(1)\n");
  EXPECT_EQ(neither.status, kFailure);

  const ProgramResult no_video = convert({sound});
  EXPECT_EQ(no_video.out, kBanner + "ビデオストリームが見つかりませんでした\n");
  // The number in brackets differs from the one above: 2 for a file that has sound and no picture,
  // 1 for one with neither.
  EXPECT_EQ(no_video.err, "動画ファイルのオープンに失敗しました(2)\n");
  EXPECT_EQ(no_video.status, kFailure);
}

TEST(Program, KeepsTheOrderOfItsLinesAndAnyFileName) {
  // Standard output and standard error into one file: the lines come in the order printed.
  const std::string folder = makeTestFolder("order");
  const std::string log = folder + "/log.txt";
  // The two bytes can occur in no UTF-8 text, so the name survives only if the program passes it
  // on byte by byte. The hyphen also ends the second escape, which would otherwise take in any hex
  // digit that followed.
  const std::string missing = folder + "/\xff\xfe-動画.mp4";  // not UTF-8 at all
  // The shell gets the program, the input and the log as $0, $1 and $2, so none of the paths has
  // to be quoted inside the script. "2>&1" makes both outputs share one file and one write
  // position. Standard output to a file is normally buffered, so text held back there would land
  // after the line from standard error.
  const ProgramResult r = runProgram("/bin/sh", {"-c", "\"$0\" \"$1\" >\"$2\" 2>&1", kQvnconvPath,
                                                 missing, log},
                                     "", {"LC_ALL=C", "LANG=C"});
  // A shell ends with the status of its last command, so this is the converter's own.
  EXPECT_EQ(r.status, kFailure);
  std::ifstream in(log, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function and not a string.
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
  // The rate is that of the stream's fine time units, not of any motion: the cover is one still
  // picture, and the movie made from it has the one frame checked below.
  EXPECT_NE(r.out.find("source:64x48@90000.000fps\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("total frame:1\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(folder + "/song.qvn"));
}
