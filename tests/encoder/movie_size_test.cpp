#include "encoder/movie_size.h"

#include <gtest/gtest.h>

#include <string>

// A FAT16 file holds at most 4 GiB - 1 bytes: one byte more is too large.
TEST(MovieSize, WarnsOnlyAboveTheLargestFat16File) {
  const struct Case {
    uint64_t bytes;
    bool too_large;
  } kCases[] = {
      {0, false},
      {54784, false},                       // header and first picture
      {3'700'000'000, false},               // two hours of the long-input bench
      {4'294'967'295, false},               // 4 GiB - 1
      {4'294'967'296, true},                // 4 GiB
      {4'400'000'000, true},                // two hours at 34 MB a minute and more
      {0xFFFFFFFFFFFFFFFF, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(tooLargeForFat16(c.bytes), c.too_large);
    const std::wstring text = movieSizeText(c.bytes, 60.0);
    EXPECT_EQ(text.find(L"警告: ") != std::wstring::npos, c.too_large) << text.size();
  }
}

TEST(MovieSize, SaysTheSizeAndTheMegabytesPerMinute) {
  EXPECT_DOUBLE_EQ(megabytesPerMinute(11'500'000, 60.0), 11.5);
  EXPECT_DOUBLE_EQ(megabytesPerMinute(6'300'000, 30.0), 12.6);
  EXPECT_DOUBLE_EQ(megabytesPerMinute(1'000'000, 1.0), 60.0);
  EXPECT_EQ(movieSizeText(6'312'448, 33.0),
            L"動画のサイズ:6312448 バイト (6.3 MB、1 分あたり 11.5 MB)\n");
  EXPECT_EQ(movieSizeText(4'294'967'295, 7200.0),
            L"動画のサイズ:4294967295 バイト (4295.0 MB、1 分あたり 35.8 MB)\n");
  // Two hours at 36 MB a minute: at that rate 119 whole minutes fit in one file.
  EXPECT_EQ(movieSizeText(4'320'000'000, 7200.0),
            L"動画のサイズ:4320000000 バイト (4320.0 MB、1 分あたり 36.0 MB)\n"
            L"警告: 動画が 4 GiB - 1 バイト (4294967295 バイト) を超えるため、FAT16 のボリューム"
            L"には入りません。/to で区切り、/ss で続きから、分けて変換してください (この動画の割"
            L"合では 1 本に約 119 分まで入ります)\n");
}
