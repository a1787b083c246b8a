// qvnplay's whole run of a movie file from any bytes. The first input byte chooses how the
// rest becomes a file and which outputs are asked for; the run must end with a report and
// the status of a clean movie, a breach or (for a file too short to be a movie, one whose
// header is no movie's, or a still of a frame never shown) a failure. A file whose header
// is no movie's must fail. The player's own bound on steps per byte read keeps
// every run proportional to the file's size; a hang or a growing memory shows as the
// fuzzer's timeout or memory limit.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "platform/wide_text.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/play_job.h"

namespace {

constexpr uint8_t kWholeFile = 0x01;     // the bytes are the whole file
constexpr uint8_t kScreen8 = 0x02;       // else: a screen 8 header before the stream
constexpr uint8_t kReport = 0x04;
constexpr uint8_t kWav = 0x08;
constexpr uint8_t kStill = 0x10;
constexpr uint8_t kPreview = 0x20;
constexpr uint8_t kDoubleSize = 0x40;

std::string g_folder;

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

int differingBytes(const uint8_t* a, const uint8_t* b, int count) {
  int differ = 0;
  for (int i = 0; i < count; ++i) differ += a[i] != b[i];
  return differ;
}

int nonZeroFrom(const std::vector<uint8_t>& file, int from, int to) {
  int non_zero = 0;
  for (int i = from; i < to; ++i) non_zero += file[i] != 0;
  return non_zero;
}

/// A header is a movie's when at most one byte in it is off a movie's: a comment ended by
/// zeros, one of the two routines (screen 12's, or a RET and ten zeros), zeros after it.
bool movieHeader(const std::vector<uint8_t>& file) {
  const uint8_t* setup = file.data() + kSetupRoutineOffset;
  const uint8_t screen8[kSetupRoutineBytes] = {kRetOpcode};
  int off = std::min(differingBytes(setup, kScreen12Setup, kSetupRoutineBytes),
                     differingBytes(setup, screen8, kSetupRoutineBytes));
  off += nonZeroFrom(file, kSetupRoutineOffset + kSetupRoutineBytes, kHeaderBytes);
  int zero = 0;
  while (zero < kCommentBytes && file[zero] != 0) ++zero;
  off += zero == kCommentBytes ? 1 : nonZeroFrom(file, zero, kCommentBytes);
  return off <= 1;
}

std::vector<uint8_t> movieFile(uint8_t flags, const uint8_t* data, size_t size) {
  if (flags & kWholeFile) return std::vector<uint8_t>(data, data + size);
  std::vector<uint8_t> file(kStreamOffset, 0);
  if (flags & kScreen8) {
    file[kSetupRoutineOffset] = kRetOpcode;
  } else {
    std::copy(std::begin(kScreen12Setup), std::end(kScreen12Setup), file.begin() + kSetupRoutineOffset);
  }
  file.insert(file.end(), data, data + size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keepFuzzReportChannel();
  char pattern[] = "/tmp/qvnplay-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_folder = pattern;
  // The fuzzer's forked jobs each make a folder of their own.
  std::atexit(removeFolder);
  // The stills go into the current folder.
  if (chdir(g_folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::vector<uint8_t> file = movieFile(flags, data + 1, size - 1);
  const std::string path = g_folder + "/M.QVN";
  FILE* out = std::fopen(path.c_str(), "wb");
  FUZZ_REQUIRE(out != nullptr);
  FUZZ_REQUIRE(std::fwrite(file.data(), 1, file.size(), out) == file.size());
  FUZZ_REQUIRE(std::fclose(out) == 0);

  std::vector<std::wstring> args = {L"qvnplay", utf8ToWide(path)};
  if (flags & kReport) args.insert(args.end(), {L"/report", utf8ToWide(g_folder + "/r.txt")});
  if (flags & kWav) args.insert(args.end(), {L"/wav", utf8ToWide(g_folder + "/s.wav")});
  if (flags & kStill) args.insert(args.end(), {L"/png", L"0,1"});
  if (flags & kPreview) args.insert(args.end(), {L"/out", utf8ToWide(g_folder + "/p.mkv")});
  if (flags & kDoubleSize) args.push_back(L"/x2");

  const int status = runPlayJob(args);
  FUZZ_REQUIRE(status == kPlayedClean || status == kPlayedWithBreach || status == kPlayFailed);
  // Any file that holds a movie's header and a first picture gets its verdict; any other
  // is refused.
  const bool movie = file.size() >= kStreamOffset && movieHeader(file);
  if (status == kPlayFailed) FUZZ_REQUIRE(!movie || (flags & kStill));
  if (!movie) FUZZ_REQUIRE(status == kPlayFailed);
  return 0;
}
