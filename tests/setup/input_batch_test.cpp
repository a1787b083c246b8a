/*
 * Checks how several inputs are planned into one movie each before any conversion. movieNameOf
 * derives a movie's name from its input, sameMovieName decides whether two names would clash, and
 * planInputBatch puts both to use: it accepts the batch with its paths, or refuses all of it and
 * prints why. The helper plan() builds the settings and captures that output, so the tests can
 * compare the paths and the text exactly. The last test covers the lines printed for an input and
 * for the summary of a run.
 */
#include "setup/input_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "support/fixture_video.h"

namespace {

// What one call of planInputBatch gave: its verdict, the inputs with their movies, and all that it
// wrote to standard output.
struct Plan {
  bool accepted;
  std::vector<BatchInput> batch;
  std::string printed;
};

// Plans the inputs with "/out" (null for none), as the program does on several inputs.
Plan plan(const std::vector<std::wstring>& inputs, const std::wstring* out = nullptr) {
  ConversionSettings settings;
  // The settings take pointers into the caller's strings, so these must stay alive and unchanged
  // until planInputBatch has returned.
  for (const std::wstring& input : inputs) settings.inputs.push_back(input.c_str());
  // The last input doubles as the input path, as the option parser leaves it. The list must not be
  // empty, as back() has no meaning then.
  settings.input_path = settings.inputs.back();
  if (out != nullptr) settings.output_path = out->c_str();
  Plan result;
  testing::internal::CaptureStdout();
  result.accepted = planInputBatch(settings, result.batch);
  result.printed = testing::internal::GetCapturedStdout();
  return result;
}

std::vector<std::wstring> movies(const Plan& p) {
  std::vector<std::wstring> paths;
  for (const BatchInput& input : p.batch) paths.push_back(input.movie);
  return paths;
}

}  // namespace

TEST(InputBatch, NamesEachMovieAfterItsInput) {
  // Only the last extension is replaced, so film.2024.webm keeps its 2024. A dot that begins the
  // name or stands in a folder's name starts no extension, and an input with no file name at all
  // gives IMAGE.QVN.
  const struct Case {
    const wchar_t* input;
    const wchar_t* movie;
  } kCases[] = {
      {L"clip.mp4", L"clip.QVN"},         {L"clips/clip.mp4", L"clip.QVN"},
      {L"/home/me/a b.mkv", L"a b.QVN"},  {L"clip", L"clip.QVN"},
      {L"film.2024.webm", L"film.2024.QVN"}, {L".clip", L".clip.QVN"},
      {L"clips.d/clip", L"clip.QVN"},     {L"動画.mp4", L"動画.QVN"},
      {L"clip.QVN", L"clip.QVN"},         {L"", L"IMAGE.QVN"},
      {L"clips/", L"IMAGE.QVN"},          {L"--hq", L"--hq.QVN"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(wideToUtf8(c.input));
    EXPECT_EQ(movieNameOf(c.input), c.movie);
  }
}

// The movies end on a FAT volume, where letter case does not tell names apart.
TEST(InputBatch, TellsMovieNamesApartAsFatDoes) {
  EXPECT_TRUE(sameMovieName(L"a.QVN", L"a.QVN"));
  EXPECT_TRUE(sameMovieName(L"Clip.QVN", L"clip.QVN"));
  // The extension is compared without regard to case as well. The folder still counts, as the last
  // line of this test shows.
  EXPECT_TRUE(sameMovieName(L"out/A.QVN", L"out/a.qvn"));
  EXPECT_FALSE(sameMovieName(L"a.QVN", L"b.QVN"));
  EXPECT_FALSE(sameMovieName(L"a.QVN", L"a1.QVN"));
  EXPECT_FALSE(sameMovieName(L"out/a.QVN", L"a.QVN"));
}

// Without "/out" the movies go into the current folder; with a folder, there. Nothing is
// printed for a plan that is accepted.
TEST(InputBatch, PutsTheMoviesIntoTheCurrentFolderOrTheOneThatOutNames) {
  // The folder has to exist on disk, because /out is accepted for several inputs only when it
  // names one.
  const std::string folder = makeTestFolder("input-batch");
  const std::wstring wide_folder = utf8ToWide(folder);
  const std::vector<std::wstring> inputs = {L"a.mp4", L"clips/b.mkv", wide_folder + L"/c.webm"};
  // The inputs' own folders are dropped: clips/b.mkv becomes b.QVN in the current folder. This
  // test creates none of the inputs, and the plan is accepted all the same.
  const Plan here = plan(inputs);
  EXPECT_TRUE(here.accepted);
  EXPECT_EQ(movies(here), (std::vector<std::wstring>{L"a.QVN", L"b.QVN", L"c.QVN"}));
  EXPECT_EQ(here.printed, "");

  // With or without a slash at its end, the folder must give the same paths, with a single slash
  // before the name.
  for (const std::wstring& out : {wide_folder, wide_folder + L"/"}) {
    SCOPED_TRACE(wideToUtf8(out));
    const Plan there = plan(inputs, &out);
    EXPECT_TRUE(there.accepted);
    EXPECT_EQ(movies(there), (std::vector<std::wstring>{wide_folder + L"/a.QVN",
                                                        wide_folder + L"/b.QVN",
                                                        wide_folder + L"/c.QVN"}));
    EXPECT_EQ(there.printed, "");
    // Guards the index below, which would read past the end of a shorter batch.
    ASSERT_EQ(there.batch.size(), 3u);
    // Only the movie moves to the new folder; the input keeps its path as typed.
    EXPECT_EQ(std::wstring(there.batch[1].input), L"clips/b.mkv");
  }
}

// Refused before anything is converted: "/out" that is no folder, two inputs that would give
// one movie, and an input written as an option that is no file.
TEST(InputBatch, RefusesWhatWouldLoseAMovieOrAnOption) {
  const std::string folder = makeTestFolder("input-batch-refused");
  // The temporary stream closes at the end of the statement, so the file is on disk before
  // anything is planned.
  std::ofstream(folder + "/movie.qvn") << "an earlier movie";
  std::ofstream(folder + "/-sc8") << "a file of that name";
  const std::wstring file = utf8ToWide(folder + "/movie.qvn");
  const std::wstring missing = utf8ToWide(folder + "/movies");
  const std::wstring dashed_file = utf8ToWide(folder + "/-sc8");
  const struct Case {
    std::vector<std::wstring> inputs;
    // Points at one of the strings above, or is null for a run without /out. A path to a file and
    // a path to nothing are refused in the same words.
    const std::wstring* out;
    std::string printed;
  } kCases[] = {
      {{L"a.mp4", L"b.mp4"}, &file,
       "入力ファイルが複数あるときは、/out には動画を置くフォルダを指定します。" +
           wideToUtf8(file) + " はフォルダではありません\n"},
      {{L"a.mp4", L"b.mp4"}, &missing,
       "入力ファイルが複数あるときは、/out には動画を置くフォルダを指定します。" +
           wideToUtf8(missing) + " はフォルダではありません\n"},
      {{L"a.mp4", L"b.mp4", L"x/A.mkv"}, nullptr,
       "a.mp4 と x/A.mkv はどちらも動画 A.QVN になるため、どれも変換しません。"
       "どちらかの名前を変えるか、別々に変換してください\n"},
      {{L"a.mp4", L"a.mp4"}, nullptr,
       "a.mp4 と a.mp4 はどちらも動画 a.QVN になるため、どれも変換しません。"
       "どちらかの名前を変えるか、別々に変換してください\n"},
      {{L"clip.mp4", L"-o", L"out.qvn"}, nullptr,
       "-o は入力ファイル名として扱いました。オプションは / で始まります。/out のことでしょうか\n"
       "オプションのように書かれた入力がファイルではないため、どれも変換しません\n"},
      {{L"--hq", L"clip.mp4", L"-blit"}, nullptr,
       "--hq は入力ファイル名として扱いました。オプションは / で始まります。/hq のことでしょうか\n"
       "-blit は入力ファイル名として扱いました。オプションは / で始まります。/blit のことでしょうか\n"
       "オプションのように書かれた入力がファイルではないため、どれも変換しません\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.printed);
    // In the clash of a.mp4 and x/A.mkv the names meet only once the folder is dropped and case
    // ignored, and b.mp4 between them is not mentioned. Inputs written as options get one line
    // each, then a single closing line for the whole batch.
    const Plan p = plan(c.inputs, c.out);
    EXPECT_FALSE(p.accepted);
    EXPECT_EQ(p.printed, c.printed);
  }
  // A file that is named as an option is a file all the same.
  const Plan dashed = plan({dashed_file, L"clip.mp4"});
  EXPECT_TRUE(dashed.accepted) << dashed.printed;
  EXPECT_EQ(movies(dashed), (std::vector<std::wstring>{L"-sc8.QVN", L"clip.QVN"}));
  // The checks above are all EXPECTs, so a failed one still lets the test reach this cleanup.
  std::filesystem::remove_all(folder);
}

TEST(InputBatch, PrintsEachInputAndTheSummary) {
  testing::internal::CaptureStdout();
  // The index counts from zero and is printed from one: 1 of 3 appears as 2/3.
  printBatchInput(1, 3, BatchInput{L"clips/b.mkv", L"b.QVN"});
  // The first number is the count of all inputs, and those converted are what remains after the
  // failures: 3 - 2 = 1. Each line of a kept message is indented by two spaces.
  printBatchSummary(3, {{L"clips/b.mkv", L"入力ファイルを開けませんでした: clips/b.mkv\n"
                                         L"理由: Invalid data found when processing input\n"},
                        {L"c.webm", L"開始/終了フレームの指定が異常です\n開始:10\n終了:12\n"}});
  printBatchSummary(2, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "入力 2/3: clips/b.mkv を b.QVN に変換します\n"
            "変換した入力: 1 件 (3 件のうち)\n"
            "変換できなかった入力: clips/b.mkv\n"
            "  入力ファイルを開けませんでした: clips/b.mkv\n"
            "  理由: Invalid data found when processing input\n"
            "変換できなかった入力: c.webm\n"
            "  開始/終了フレームの指定が異常です\n"
            "  開始:10\n"
            "  終了:12\n"
            "変換した入力: 2 件 (2 件のうち)\n");
}
