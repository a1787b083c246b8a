// The header sector from any comment in either screen mode, read back as the player reads
// it: the comment field always ends with its zero inside its 256 bytes and holds a whole
// code page 932 text, the set-up routine is the mode's, and the rest of the sector is zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder/movie_format.h"
#include "fuzz/fuzz_require.h"
#include "platform/wide_text.h"
#include "qvnplay/machine/movie_image.h"

namespace {

// The comment arrives as the command line brings it: UTF-8 bytes, any of them invalid.
void checkHeader(const std::wstring& comment, bool screen8) {
  const HeaderSector header = buildHeaderSector(comment.c_str(), screen8);
  const void* end = std::memchr(header.data(), 0, kCommentFieldBytes);
  FUZZ_REQUIRE(end != nullptr);
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - header.data());
  // The stored bytes are the code page 932 text of a prefix of the comment.
  const std::string whole = wideToCp932(comment);
  FUZZ_REQUIRE(whole.compare(0, length, reinterpret_cast<const char*>(header.data()), length) == 0);
  for (int i = static_cast<int>(length); i < kCommentFieldBytes; ++i) FUZZ_REQUIRE(header[i] == 0);
  for (int i = kModeRoutineOffset + kModeRoutineBytes; i < kSectorBytes; ++i)
    FUZZ_REQUIRE(header[i] == 0);

  std::vector<uint8_t> file(header.begin(), header.end());
  file.resize(kStreamOffset, 0);
  MovieImage movie;
  setMovieBytes(movie, std::move(file));
  FUZZ_REQUIRE(movie.setup_known && movie.movie_header);
  FUZZ_REQUIRE(movie.mode == (screen8 ? ScreenMode::Screen8 : ScreenMode::Screen12));
  FUZZ_REQUIRE(movie.comment.size() == length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keepFuzzReportChannel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool screen8 = (data[0] & 1) != 0;
  const std::wstring comment = utf8ToWide(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  // A comment ends at its first zero, as a command-line argument does.
  checkHeader(comment.substr(0, comment.find(L'\0')), screen8);
  return 0;
}
