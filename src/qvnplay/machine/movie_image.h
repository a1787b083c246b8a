// A movie file as the player reads it: the header and the first picture held whole, the
// stream read forward through a window of the file, so that a movie of any length takes the
// same memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum class ScreenMode { Screen12, Screen8 };

struct MovieFileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

struct MovieImage {
  /// The header sector and the first picture: the file's first 54784 bytes.
  std::vector<uint8_t> head;
  /// Length of the whole file in bytes.
  int64_t size = 0;
  /// The header's comment, up to its terminating zero (code page 932 bytes).
  std::string comment;
  /// The mode that the header's set-up routine selects.
  ScreenMode mode = ScreenMode::Screen12;
  /// False when the set-up routine is neither the screen 12 routine nor a lone RET; the
  /// movie is then shown in screen 8, the mode the player leaves alone.
  bool setup_known = true;
  /// False when the header is no movie's (see looksLikeMovieHeader); loadMovieImage then
  /// refuses the file.
  bool movie_header = true;

  /// Where the bytes come from: the open file, or the whole file in memory.
  std::unique_ptr<FILE, MovieFileClose> file;
  std::vector<uint8_t> memory;
  /// File bytes window_start to window_start + window.size(), read from file.
  std::vector<uint8_t> window;
  int64_t window_start = 0;
  /// Set when the file could not be read as far as its size promised.
  bool read_failed = false;
};

/// How far behind the last byte asked for movieBytesAt still reaches.
constexpr int64_t kMovieLookBehindBytes = 16;
/// The most bytes that one movieBytesAt call gives.
constexpr size_t kMovieLookAheadBytes = 16;

/// How far a header sector (kHeaderBytes bytes) is from a movie's, part by part. A movie's
/// header holds a text in its comment field, ended by zeros; one of the two modes' set-up
/// routines (screen 12's, or screen 8's RET followed by ten zeros); and zeros to the end of
/// the sector.
struct HeaderDamage {
  /// Non-zero bytes after the comment's terminating zero; 1 when the field has no zero.
  int comment = 0;
  /// Bytes in which the routine differs from the nearer of the two.
  int setup = 0;
  /// Non-zero bytes after the routine.
  int rest = 0;
};
HeaderDamage measureHeaderDamage(const uint8_t* header);

/// Whether a header sector is a movie's: at most one byte in all of it is off. A movie with
/// one damaged byte is still judged (with the breach of an unknown routine, when the byte
/// lies there); a video, a picture, a sound or a text is far further off.
bool looksLikeMovieHeader(const uint8_t* header);

/// Why a header sector is no movie's, naming the part that is off; empty when it is one.
std::string headerFault(const uint8_t* header);

/// Opens the file at path (UTF-8 bytes) and reads its header and first picture. Returns
/// false with a message in error when it cannot be read, is too short to hold them, or its
/// header is no movie's.
bool loadMovieImage(const std::string& path, MovieImage& movie, std::string& error);

/// Takes a whole movie file from memory (at least 54784 bytes) and reads its header.
void setMovieBytes(MovieImage& movie, std::vector<uint8_t> file);

/// The file's bytes from offset on (offset < size): at least min(count, size - offset) of
/// them, count at most kMovieLookAheadBytes. The offsets asked for go forward; each may lie
/// up to kMovieLookBehindBytes before the one asked before. A file that cannot be read as
/// far sets read_failed and gives zero bytes.
const uint8_t* movieBytesAt(MovieImage& movie, int64_t offset, size_t count);
