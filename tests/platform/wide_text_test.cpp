#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include "platform/command_line.h"

TEST(WideText, DecodesAndEncodesUtf8) {
  const std::string utf8 = "clip-動画-\xF0\x9F\x8E\xAC.mp4";  // 🎬 lies beyond the BMP
  const std::wstring wide = utf8ToWide(utf8);
  EXPECT_EQ(wide, L"clip-動画-\U0001F3AC.mp4");
  EXPECT_EQ(wideToUtf8(wide), utf8);
}

TEST(WideText, KeepsBytesThatAreNotUtf8) {
  // Latin-1 names, truncated and overlong sequences, encoded surrogates.
  for (const std::string bytes : {"caf\xE9.mp4", "\xE3\x81", "\xC0\xAF", "\xED\xA0\x80", "\xFF"}) {
    EXPECT_EQ(wideToUtf8(utf8ToWide(bytes)), bytes);
  }
}

TEST(WideText, ConvertsToCodePage932) {
  EXPECT_EQ(wideToCp932(L"ABC"), "ABC");
  EXPECT_EQ(wideToCp932(L"日本語"), "\x93\xFA\x96\x7B\x8C\xEA");
  EXPECT_EQ(wideToCp932(L"ｱ"), "\xB1");           // half-width katakana: one byte
  EXPECT_EQ(wideToCp932(L"①"), "\x87\x40");        // an NEC extension of code page 932
  EXPECT_EQ(wideToCp932(L"a\U0001F3ACb"), "a?b");  // no such character in code page 932
}

TEST(WideText, DecodesCodePage932) {
  const struct Case {
    std::string bytes;
    std::wstring text;
  } kCases[] = {
      {"ABC", L"ABC"},
      {"\x93\xFA\x96\x7B\x8C\xEA", L"日本語"},
      {"\xB1", L"ｱ"},          // half-width katakana: one byte
      {"\x87\x40", L"①"},     // an NEC extension
      {"a\x80z", L"a\uFFFDz"},  // a byte that starts no character
      {"a\x93", L"a\uFFFD"},     // a lead byte without its second byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(cp932ToWide(c.bytes), c.text);
  }
  EXPECT_EQ(cp932ToWide(wideToCp932(L"MSXで見る動画 ①")), L"MSXで見る動画 ①");
}

TEST(CommandLine, DecodesEveryArgument) {
  char program[] = "qvnconv";
  char path[] = "/tmp/\xE5\x8B\x95\xE7\x94\xBB.mp4";
  char* argv[] = {program, path, nullptr};
  const auto arguments = wideCommandLine(2, argv);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], L"qvnconv");
  EXPECT_EQ(arguments[1], L"/tmp/動画.mp4");
}
