/*
 * Checks that console messages come out as UTF-8, that long ones are cut, and that failure
 * messages are also kept until takeFailureMessages hands them over.
 */
#include "setup/console.h"

#include <gtest/gtest.h>

#include <string>

TEST(Console, FormatsWideTextAsUtf8) {
  testing::internal::CaptureStdout();
  consolePrint(L"source:%dx%d@%.3ffps\n", 1920, 1080, 30000.0 / 1001.0);
  consolePrint(L"入力ファイルを開けませんでした: %ls\n", L"動画.mp4");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "source:1920x1080@29.970fps\n入力ファイルを開けませんでした: 動画.mp4\n");
}

TEST(Console, CutsALongTextToItsFirst1023Characters) {
  // Three thousand characters, well over the limit, so the cut falls inside the word and the line
  // end is lost too.
  const std::wstring long_word(3000, L'あ');
  testing::internal::CaptureStdout();
  consolePrint(L"無効なオプションです:%ls\n", long_word.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  std::string expected = "無効なオプションです:";
  // The prefix is 11 characters long, which leaves 1012 of the 1023. The limit counts characters,
  // not the three bytes each takes in UTF-8.
  for (int i = 0; i < 1023 - 11; ++i) expected += "あ";
  EXPECT_EQ(printed, expected);
}

// The failure messages of both channels are printed and kept, in order, for the summary of a
// run on several inputs; other messages are printed only. Taking them forgets them.
TEST(Console, KeepsTheFailureMessagesForTheSummary) {
  // Drops what earlier tests in the same process may have left, since the kept messages outlive a
  // test.
  takeFailureMessages();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  consolePrint(L"source:%dx%d@%.3ffps\n", 64, 48, 25.0);
  printFailure(L"入力ファイルを開けませんでした: %ls\n", L"b.mkv");
  printFailure(L"理由: %ls\n", L"Invalid data found when processing input");
  printFailureToStderr("動画ファイルのオープンに失敗しました(1)\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "source:64x48@25.000fps\n入力ファイルを開けませんでした: b.mkv\n"
            "理由: Invalid data found when processing input\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "動画ファイルのオープンに失敗しました(1)\n");
  EXPECT_EQ(takeFailureMessages(),
            L"入力ファイルを開けませんでした: b.mkv\n理由: Invalid data found when processing input\n"
            L"動画ファイルのオープンに失敗しました(1)\n");
  EXPECT_EQ(takeFailureMessages(), L"");
}
