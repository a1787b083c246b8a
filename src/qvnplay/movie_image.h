// A movie file read whole into memory, with what its header tells the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ScreenMode { Screen12, Screen8 };

struct MovieImage {
  /// The whole file, header sector and first picture included.
  std::vector<uint8_t> bytes;
  /// The header's comment, up to its terminating zero (code page 932 bytes).
  std::string comment;
  /// The mode that the header's set-up routine selects.
  ScreenMode mode = ScreenMode::Screen12;
  /// False when the set-up routine is neither the screen 12 routine nor a lone RET; the
  /// movie is then shown in screen 8, the mode the player leaves alone.
  bool setup_known = true;
};

/// Reads the file at path (UTF-8 bytes) into movie. Returns false with a message in error
/// when it cannot be read or is too short to hold a header and a first picture.
bool loadMovieImage(const std::string& path, MovieImage& movie, std::string& error);

/// Fills the header fields of movie from its bytes (at least 512 of them).
void readMovieHeader(MovieImage& movie);
