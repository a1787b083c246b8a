#include "encoder/movie_size.h"

#include <cmath>
#include <string>

#include "setup/console.h"

namespace {

constexpr double kSecondsPerMinute = 60.0;

}  // namespace

bool tooLargeForFat16(uint64_t movie_bytes) { return movie_bytes > kFatLargestFileBytes; }

double megabytesPerMinute(uint64_t movie_bytes, double movie_seconds) {
  return static_cast<double>(movie_bytes) / kBytesPerMegabyte / (movie_seconds / kSecondsPerMinute);
}

std::wstring movieSizeText(uint64_t movie_bytes, double movie_seconds) {
  const double per_minute = megabytesPerMinute(movie_bytes, movie_seconds);
  // The byte count as text: "%llu" is not in every C library that Windows programs use.
  std::wstring text = formatMessage(tr(L"動画のサイズ:%ls バイト (%.1f MB、1 分あたり %.1f MB)\n"),
                                 std::to_wstring(movie_bytes).c_str(),
                                 static_cast<double>(movie_bytes) / kBytesPerMegabyte, per_minute);
  if (!tooLargeForFat16(movie_bytes)) return text;
  // At the movie's own rate, so many whole minutes stay within the limit: a length for "/to".
  const double minutes_that_fit =
      std::floor(static_cast<double>(kFatLargestFileBytes) / kBytesPerMegabyte / per_minute);
  static_assert(kFatLargestFileBytes == 4294967295, "the number that the warning names");
  text += formatMessage(tr(L"警告: 動画が 4 GiB - 1 バイト (4294967295 バイト) を超えるため、FAT16 のボリュームには入りません。/to で区切り、/ss で続きから、分けて変換してください (この動画の割合では 1 本に約 %.0f 分まで入ります)\n"),
                     minutes_that_fit);
  return text;
}

void printMovieSize(uint64_t movie_bytes, double movie_seconds) {
  const std::wstring text = movieSizeText(movie_bytes, movie_seconds);
  consolePrint(L"%ls", text.c_str());
}
