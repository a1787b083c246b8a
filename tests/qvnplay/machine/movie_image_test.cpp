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

// A movie's header carries a comment ended by zeros, one of two routines and zeros after
// them; one damaged byte anywhere in it still leaves a movie to judge, two of them or a file
// of another kind do not.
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
      {"a lone RET, then one stray byte", false, {{kRoutine + 5, 0x55}}, true, true,
       ScreenMode::Screen8},
      {"a lone RET, then two stray bytes", false, {{kRoutine + 5, 0x55}, {300, 0x55}}, false,
       true, ScreenMode::Screen8},
      {"screen 12 with a comment", true, {{0, 'A'}, {1, 'B'}}, true, true, ScreenMode::Screen12},
      {"screen 12, a stray byte after the comment's zero", true, {{0, 'A'}, {9, 'B'}}, true,
       true, ScreenMode::Screen12},
      {"screen 12, a comment of 256 bytes without its zero", true, {}, true, true,
       ScreenMode::Screen12},
      {"screen 8, a stray byte after the comment and one after the routine", false,
       {{9, 'B'}, {300, 0x01}}, false, true, ScreenMode::Screen8},
      {"screen 8, all zero (its RET damaged)", false, {{kRoutine, 0x00}, {4, 0x01}}, false,
       false, ScreenMode::Screen8},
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
    if (std::string(c.what).find("without its zero") != std::string::npos)
      std::fill(file.begin(), file.begin() + kCommentBytes, 'C');
    for (const auto& [offset, value] : c.bytes) file[offset] = value;
    MovieImage movie;
    setMovieBytes(movie, file);
    EXPECT_EQ(movie.movie_header, c.movie);
    EXPECT_EQ(movie.setup_known, c.setup_known);
    EXPECT_EQ(movie.mode, c.mode);
  }
}

// What is no movie is refused with the part of its header that is off.
TEST(MovieImage, NamesThePartOfTheHeaderThatIsNoMovies) {
  const struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> bytes;  // changed in a screen 8 movie's header
    std::string fault;
  } kCases[] = {
      {"one stray byte", {{300, 0x01}}, ""},
      {"the routine", {{kSetupRoutineOffset, 0x00}, {kSetupRoutineOffset + 1, 0x01}},
       "its header sets up neither screen 12 nor screen 8"},
      {"the comment", {{0, 'R'}, {4, 0x20}, {8, 'A'}},
       "its comment field (header bytes 0 to 255) is not a text ended by zeros"},
      {"after the routine", {{400, 0x01}, {401, 0x01}}, "header bytes 267 to 511 are not zero"},
      {"a byte in two parts", {{9, 'B'}, {400, 0x01}},
       "its header differs from a movie's in 2 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes file = makeMovieFile({}, false);
    for (const auto& [offset, value] : c.bytes) file[offset] = value;
    EXPECT_EQ(headerFault(file.data()), c.fault);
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
