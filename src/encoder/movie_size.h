// The movie's size, said after the statistics: in bytes and MB per minute of the movie, and
// a warning when the file is too large for a FAT16 volume, through which MSX storage is read.
#pragma once

#include <cstdint>
#include <string>

/// The largest file that FAT12 and FAT16 hold: a directory entry keeps the size in 32 bits.
constexpr uint64_t kFatLargestFileBytes = 0xFFFFFFFF;  // 4 GiB - 1

/// Bytes in one MB as the size line counts them (as the makers of cards and disks do).
constexpr double kBytesPerMegabyte = 1e6;

/// True when a movie of that many bytes is larger than a FAT16 volume can hold as one file.
bool tooLargeForFat16(uint64_t movie_bytes);

/// MB per minute of a movie that lasts movie_seconds (more than 0).
double megabytesPerMinute(uint64_t movie_bytes, double movie_seconds);

/// The size line, and after it the FAT16 warning when the movie is too large, in the user's
/// language.
std::wstring movieSizeText(uint64_t movie_bytes, double movie_seconds);

/// Prints movieSizeText.
void printMovieSize(uint64_t movie_bytes, double movie_seconds);
