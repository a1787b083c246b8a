/*
 * Loads a movie file, judges whether its header is a movie's, and hands out its bytes.
 * loadMovieImage keeps the header and first picture in head and leaves the stream to movieBytesAt,
 * which reads it through a sliding window; setMovieBytes keeps a whole file in memory instead, and
 * a null file handle is what tells movieBytesAt to use it. Both pass the header through
 * readMovieHeader, but loadMovieImage alone refuses a bad one.
 */
#include "qvnplay/machine/movie_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "platform/open_file.h"
#include "qvnplay/machine/player_contract.h"

namespace {

/// The file is read in blocks of this size; the player runs through one in a few
/// milliseconds, and a movie of any length needs no more.
constexpr size_t kWindowBytes = 1 << 20;

/// Screen 8's routine area as movie files carry it: the RET, then zeros to its end.
constexpr uint8_t kScreen8SetupArea[kSetupRoutineBytes] = {kRetOpcode};

/// The most bytes in which a damaged movie's header differs from a whole one's.
constexpr int kMostDamagedHeaderBytes = 1;
// Byte 267 of the header: the comment field takes bytes 0 to 255 and the routine the 11 after it.
constexpr int kAfterSetupOffset = kSetupRoutineOffset + kSetupRoutineBytes;

int differingBytes(const uint8_t* a, const uint8_t* b, int count) {
  int differ = 0;
  for (int i = 0; i < count; ++i) differ += a[i] != b[i] ? 1 : 0;
  return differ;
}

int nonZeroBytes(const uint8_t* bytes, int count) {
  int non_zero = 0;
  for (int i = 0; i < count; ++i) non_zero += bytes[i] != 0 ? 1 : 0;
  return non_zero;
}

void readMovieHeader(MovieImage& movie) {
  const uint8_t* header = movie.head.data();
  // Bounded by the field, so a comment without a terminating zero takes all of it and no more.
  size_t length = 0;
  while (length < kCommentBytes && header[kCommentOffset + length] != 0) ++length;
  movie.comment.assign(reinterpret_cast<const char*>(header + kCommentOffset), length);

  const uint8_t* setup = header + kSetupRoutineOffset;
  movie.movie_header = looksLikeMovieHeader(header);
  if (std::memcmp(setup, kScreen12Setup, kSetupRoutineBytes) == 0) {
    movie.mode = ScreenMode::Screen12;
    movie.setup_known = true;
    return;
  }
  // Whatever follows a RET is never run, so a lone RET is screen 8 whatever the rest holds.
  movie.mode = ScreenMode::Screen8;
  // A screen 12 routine with one damaged byte still passes as a movie header, but fails the exact
  // match above. Unless its first byte is RET, it ends here with setup_known false, which the
  // player reports as UnknownSetupRoutine.
  movie.setup_known = setup[0] == kRetOpcode;
}

std::string notAMovie(const std::string& path, const std::string& why) {
  return path + " is not a movie file: " + why;
}

/// Reads the window that starts at start; what the file does not give stays zero.
void fillWindow(MovieImage& movie, int64_t start) {
  movie.window_start = start;
  // Above zero, because movieBytesAt starts a window before an offset that itself lies below size.
  const int64_t left = movie.size - start;
  const size_t wanted = left < static_cast<int64_t>(kWindowBytes) ? static_cast<size_t>(left)
                                                                 : kWindowBytes;
  // Zeroed before the read, so a short read leaves zeros behind it and the look-ahead bytes after
  // the file's last byte are zeros too.
  movie.window.assign(wanted + kMovieLookAheadBytes, 0);
  FILE* file = movie.file.get();
  if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0 ||
      std::fread(movie.window.data(), 1, wanted, file) != wanted)
    movie.read_failed = true;
}

}  // namespace

HeaderDamage measureHeaderDamage(const uint8_t* header) {
  HeaderDamage damage;
  const uint8_t* comment = header + kCommentOffset;
  const auto* end = static_cast<const uint8_t*>(std::memchr(comment, 0, kCommentBytes));
  // The scan starts at the terminating zero, which adds nothing. With the zero at byte 3 and a
  // stray byte at 10, the count is 1.
  damage.comment = end == nullptr
                       ? 1
                       : nonZeroBytes(end, static_cast<int>(comment + kCommentBytes - end));
  const uint8_t* setup = header + kSetupRoutineOffset;
  damage.setup = std::min(differingBytes(setup, kScreen12Setup, kSetupRoutineBytes),
                          differingBytes(setup, kScreen8SetupArea, kSetupRoutineBytes));
  damage.rest = nonZeroBytes(header + kAfterSetupOffset, kHeaderBytes - kAfterSetupOffset);
  return damage;
}

bool looksLikeMovieHeader(const uint8_t* header) {
  const HeaderDamage damage = measureHeaderDamage(header);
  // The parts share one allowance: a wrong byte in the comment and another in the routine make 2,
  // and the header is refused.
  return damage.comment + damage.setup + damage.rest <= kMostDamagedHeaderBytes;
}

std::string headerFault(const uint8_t* header) {
  const HeaderDamage damage = measureHeaderDamage(header);
  const int total = damage.comment + damage.setup + damage.rest;
  if (total <= kMostDamagedHeaderBytes) return "";
  if (damage.setup > kMostDamagedHeaderBytes)
    return "its header sets up neither screen 12 nor screen 8";
  if (damage.comment > kMostDamagedHeaderBytes)
    return "its comment field (header bytes 0 to 255) is not a text ended by zeros";
  if (damage.rest > kMostDamagedHeaderBytes)
    return "header bytes 267 to 511 are not zero";
  // Reached when no part alone exceeds the limit but the sum does, so the total is 2 or 3.
  return "its header differs from a movie's in " + std::to_string(total) + " bytes";
}

bool loadMovieImage(const std::string& path, MovieImage& movie, std::string& error) {
  movie.file.reset(openFile(path, "rb"));
  if (!movie.file) {
    error = "cannot open the movie file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // A directory or a pipe has no size to rely on and cannot serve the window's seeks, so it is
  // refused here.
  if (fstat(fileno(movie.file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "cannot read the movie file " + path;
    return false;
  }
  movie.size = static_cast<int64_t>(info.st_size);
  if (movie.size < kStreamOffset) {
    error = notAMovie(path, std::to_string(movie.size) +
                                " bytes, shorter than the header and the first picture");
    return false;
  }
  movie.head.resize(kStreamOffset);
  if (std::fread(movie.head.data(), 1, movie.head.size(), movie.file.get()) != movie.head.size()) {
    error = "cannot read the movie file " + path;
    return false;
  }
  readMovieHeader(movie);
  if (!movie.movie_header) {
    error = notAMovie(path, headerFault(movie.head.data()));
    return false;
  }
  // An empty window makes the first movieBytesAt call fill it.
  movie.window.clear();
  movie.window_start = kStreamOffset;
  return true;
}

void setMovieBytes(MovieImage& movie, std::vector<uint8_t> file) {
  movie.file.reset();
  movie.size = static_cast<int64_t>(file.size());
  // The head is copied out before the vector is moved away below, and size is taken before the
  // zeros are added, so it counts the file's own bytes.
  movie.head.assign(file.begin(), file.begin() + std::min<int64_t>(movie.size, kStreamOffset));
  movie.head.resize(kStreamOffset, 0);
  movie.memory = std::move(file);
  // The look-ahead reads past the last byte land in zeros, as from a window.
  movie.memory.resize(movie.memory.size() + kMovieLookAheadBytes, 0);
  readMovieHeader(movie);
}

// The pointer holds until the next call, which may refill the window and move its storage.
const uint8_t* movieBytesAt(MovieImage& movie, int64_t offset, size_t count) {
  if (!movie.file) return movie.memory.data() + offset;
  // The zeros at the window's end do not count as file bytes. An empty window ends where it
  // starts, as the subtraction would wrap round on a size of 0.
  const int64_t window_end =
      movie.window.empty()
          ? movie.window_start
          : movie.window_start + static_cast<int64_t>(movie.window.size() - kMovieLookAheadBytes);
  // Cut at the file's end; otherwise a request for 4 bytes at the last byte would miss the window
  // and read the file again each time.
  const int64_t end = std::min(offset + static_cast<int64_t>(count), movie.size);
  if (offset < movie.window_start || end > window_end) {
    // Starting 16 bytes early lets the player look back without a refill, as checkTailPlace does
    // for the byte before a jump. The first call, at 54784, gives a window from 54768. An offset
    // before the window also leads here, which lets a second play start over.
    const int64_t start = std::max<int64_t>(kStreamOffset - kMovieLookBehindBytes,
                                            offset - kMovieLookBehindBytes);
    fillWindow(movie, start);
  }
  return movie.window.data() + (offset - movie.window_start);
}
