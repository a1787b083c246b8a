/*
 * Builds header sectors and checks them byte by byte: the comment text and its zero fill take
 * bytes 0 to 255, and the Z80 routine for the screen mode starts at byte 256. The first test
 * passes no comment and compares the routines of both modes. The second varies the comment, and
 * checks that a long one is cut before it reaches the routine.
 */
#include "encoder/movie_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool allZero(const HeaderSector& header, int first, int end) {
  return std::all_of(header.begin() + first, header.begin() + end, [](uint8_t b) { return b == 0; });
}

TEST(MovieFormatTest, HeaderRoutineOfEachScreenMode) {
  const uint8_t kScreen12[] = {
      0xA4, 0x80,              // AND H; ADD A,B
      0x3E, 0x08, 0xD3, 0x99,  // LD A,08h; OUT (99h),A
      0x3E, 0x99, 0xD3, 0x99,  // LD A,99h; OUT (99h),A   register 25
      0xC9,                    // RET
  };
  const HeaderSector screen12 = buildHeaderSector(nullptr, false);
  EXPECT_TRUE(allZero(screen12, 0, 256));
  EXPECT_EQ(0, std::memcmp(screen12.data() + 256, kScreen12, sizeof kScreen12));
  // The routine is 2 + 4 + 4 + 1 = 11 bytes, so it ends at 256 + 11 = 267.
  EXPECT_TRUE(allZero(screen12, 267, 512));

  const HeaderSector screen8 = buildHeaderSector(nullptr, true);
  EXPECT_TRUE(allZero(screen8, 0, 256));
  // For screen 8 the routine is a lone RET.
  EXPECT_EQ(0xC9, screen8[256]);
  EXPECT_TRUE(allZero(screen8, 257, 512));
}

TEST(MovieFormatTest, CommentIsCodePage932CutToWholeCharacters) {
  // "x" and 127 of あ are 255 bytes; the 128th あ would end at byte 256, over the zero.
  std::string x_and_127_a = "x";
  for (int i = 0; i < 127; ++i) x_and_127_a += "\x82\xa0";
  const struct Case {
    const char* name;
    std::wstring comment;
    std::string expected;  // the bytes before the terminating zero
  } kCases[] = {
      {"ascii", L"Hello", "Hello"},
      {"kana and kanji", L"動画テスト", "\x93\xae\x89\xe6\x83\x65\x83\x58\x83\x67"},
      {"255 bytes fill the field", std::wstring(255, L'a'), std::string(255, 'a')},
      {"256 bytes leave no room for the zero", std::wstring(256, L'b'), std::string(255, 'b')},
      {"a double-byte character is not split", L"x" + std::wstring(130, L'あ'), x_and_127_a},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HeaderSector header = buildHeaderSector(c.comment.c_str(), false);
    const std::string stored(reinterpret_cast<const char*>(header.data()), c.expected.size());
    EXPECT_EQ(c.expected, stored);
    // Starts right after the expected text, so a 255-byte comment still has its terminating zero
    // checked at byte 255.
    EXPECT_TRUE(allZero(header, static_cast<int>(c.expected.size()), 256));
    EXPECT_EQ(0xA4, header[256]);
  }
}

}  // namespace
