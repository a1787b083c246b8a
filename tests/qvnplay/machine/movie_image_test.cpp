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

// A movie's header carries one of two routines and zeros after them; a damaged byte there
// still leaves a movie to judge, two of them or a file of another kind do not.
TEST(MovieImage, TellsMovieHeadersFromOtherFiles) {
  constexpr int kRoutine = kSetupRoutineOffset;
  const struct Case {
    const char* what;
    bool screen12;                               // the header before the changes
    std::vector<std::pair<int, uint8_t>> bytes;  // offsets changed and their values
    bool movie;
    bool setup_known;
    ScreenMode mode;
  } kCases[] = {
      {"screen 12", true, {}, true, true, ScreenMode::Screen12},
      {"screen 8", false, {}, true, true, ScreenMode::Screen8},
      {"a lone RET, then anything", false, {{kRoutine + 5, 0x55}, {300, 0x55}}, true, true,
       ScreenMode::Screen8},
      {"screen 12, one routine byte damaged", true, {{kRoutine + 3, 0x28}}, true, false,
       ScreenMode::Screen8},
      {"screen 8, its RET damaged", false, {{kRoutine, 0x00}}, true, false, ScreenMode::Screen8},
      {"screen 12, a byte after the routine damaged", true, {{400, 0x01}}, true, true,
       ScreenMode::Screen12},
      {"screen 12, two routine bytes damaged", true, {{kRoutine + 3, 0x28}, {kRoutine + 7, 0x00}},
       false, false, ScreenMode::Screen8},
      {"screen 12, a routine byte and one after it damaged", true,
       {{kRoutine + 3, 0x28}, {400, 0x01}}, false, false, ScreenMode::Screen8},
      {"screen 8, its RET and a byte after it damaged", false, {{kRoutine, 0x00}, {300, 0x01}},
       false, false, ScreenMode::Screen8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes file = makeMovieFile({}, c.screen12);
    for (const auto& [offset, value] : c.bytes) file[offset] = value;
    MovieImage movie;
    setMovieBytes(movie, file);
    EXPECT_EQ(movie.movie_header, c.movie);
    EXPECT_EQ(movie.setup_known, c.setup_known);
    EXPECT_EQ(movie.mode, c.mode);
  }
}

// A video file is refused, not played as a screen 8 movie full of breaches.
TEST(MovieImage, AVideoFileIsNoMovie) {
  const std::string path = std::string(QVN_SOURCE_DIR) + "/demo/demo.mp4";
  MovieImage movie;
  std::string error;
  EXPECT_FALSE(loadMovieImage(path, movie, error));
  EXPECT_EQ(error, path + " is not a movie file: its header sets up neither screen 12 nor screen 8");
}

}  // namespace
