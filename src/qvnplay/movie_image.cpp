/*
 * Loads a movie file whole, then reads the comment and the screen mode out of the bytes in memory.
 * The size is checked before the header is read, because the header reader indexes the bytes
 * without checks of its own.
 */
#include "qvnplay/movie_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/open_file.h"
#include "qvnplay/player_contract.h"

namespace {

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FilePtr file(openFile(path, "rb"));
  if (!file) {
    error = "cannot open the movie file " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  // A count of zero ends the loop both at the end of the file and on a failure, so ferror has to
  // tell the two apart afterwards.
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  if (std::ferror(file.get())) {
    error = "cannot read the movie file " + path;
    return false;
  }
  return true;
}

}  // namespace

void readMovieHeader(MovieImage& movie) {
  const uint8_t* header = movie.bytes.data();
  size_t length = 0;
  while (length < kCommentBytes && header[kCommentOffset + length] != 0) ++length;
  // The length stops at kCommentBytes, so a comment that fills its field without a terminating
  // zero is still cut there.
  movie.comment.assign(reinterpret_cast<const char*>(header + kCommentOffset), length);

  const uint8_t* setup = header + kSetupRoutineOffset;
  if (std::memcmp(setup, kScreen12Setup, kSetupRoutineBytes) == 0) {
    movie.mode = ScreenMode::Screen12;
    movie.setup_known = true;
    return;
  }
  // Whatever follows a RET is never run, so a lone RET is screen 8 whatever the rest holds.
  movie.mode = ScreenMode::Screen8;
  movie.setup_known = setup[0] == kRetOpcode;
}

bool loadMovieImage(const std::string& path, MovieImage& movie, std::string& error) {
  if (!readWholeFile(path, movie.bytes, error)) return false;
  if (movie.bytes.size() < static_cast<size_t>(kStreamOffset)) {
    error = "not a movie file (" + std::to_string(movie.bytes.size()) +
            " bytes, shorter than the header and the first picture): " + path;
    return false;
  }
  readMovieHeader(movie);
  return true;
}
