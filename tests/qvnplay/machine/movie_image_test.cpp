#include "qvnplay/machine/movie_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/player_contract.h"
#include "support/fixture_video.h"

namespace {

using Bytes = std::vector<uint8_t>;


/// A file of several windows whose byte i (after the first picture) is i * 131 % 251.
Bytes patternFile(int64_t stream_bytes) {
  Bytes file = makeMovieFile({});
  for (int64_t i = 0; i < stream_bytes; ++i) file.push_back(static_cast<uint8_t>(i * 131 % 251));
  return file;
}

TEST(MovieImage, TheWindowGivesEveryByteOfALongFileAndReachesBackAsPromised) {
  const std::string path = makeTestFolder("movie-image-window") + "/long.qvn";
  const Bytes file = patternFile(3 * (1 << 20) + 777);
  writeFileBytes(path, file);
  MovieImage movie;
  std::string error;
  ASSERT_TRUE(loadMovieImage(path, movie, error)) << error;
  EXPECT_EQ(movie.size, static_cast<int64_t>(file.size()));
  EXPECT_TRUE(std::equal(movie.head.begin(), movie.head.end(), file.begin()));
  // Forward in steps of 3 with a look-ahead of 4 and a look back of the promised reach:
  // the player's pattern at every instruction and tail.
  for (int64_t at = kStreamOffset; at < movie.size; at += 3) {
    const size_t ahead = static_cast<size_t>(std::min<int64_t>(4, movie.size - at));
    const uint8_t* bytes = movieBytesAt(movie, at, 4);
    ASSERT_TRUE(std::equal(bytes, bytes + ahead, file.begin() + at)) << at;
    const int64_t back = std::max<int64_t>(kStreamOffset - 1, at - kMovieLookBehindBytes);
    ASSERT_EQ(*movieBytesAt(movie, back, 1), file[static_cast<size_t>(back)]) << at;
  }
  EXPECT_FALSE(movie.read_failed);
  // What the window holds does not grow with the file.
  EXPECT_LE(movie.window.capacity(), (1u << 20) + kMovieLookAheadBytes);
}

TEST(MovieImage, AFileThatShrinksWhileItIsReadIsAReadFailure) {
  const std::string path = makeTestFolder("movie-image-shrink") + "/short.qvn";
  writeFileBytes(path, patternFile(2 * (1 << 20)));
  MovieImage movie;
  std::string error;
  ASSERT_TRUE(loadMovieImage(path, movie, error)) << error;
  std::filesystem::resize_file(path, kStreamOffset + 1000);
  movieBytesAt(movie, kStreamOffset, 4);
  EXPECT_TRUE(movie.read_failed);
}

}  // namespace
