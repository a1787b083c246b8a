#include "qvnplay/output/wav_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

#include "platform/open_file.h"

namespace {

/// The RIFF size field counts the data and the 36 bytes of header after it in 32 bits.
constexpr int64_t kMostDataBytes = 0xFFFFFFFFll - 36 - 1;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

/// The 44-byte RIFF header of a mono 8-bit PCM file.
std::vector<uint8_t> wavHeader(uint32_t data_bytes, int rate_hz) {
  std::vector<uint8_t> h;
  putTag(h, "RIFF");
  putLe(h, 36 + data_bytes + (data_bytes & 1), 4);
  putTag(h, "WAVE");
  putTag(h, "fmt ");
  putLe(h, 16, 4);       // size of the format block
  putLe(h, 1, 2);        // PCM
  putLe(h, 1, 2);        // one channel
  putLe(h, static_cast<uint32_t>(rate_hz), 4);
  putLe(h, static_cast<uint32_t>(rate_hz), 4);  // bytes per second
  putLe(h, 1, 2);        // bytes per sample frame
  putLe(h, 8, 2);        // bits per sample
  putTag(h, "data");
  putLe(h, data_bytes, 4);
  return h;
}

}  // namespace

bool writeWavFile(const std::string& path, SpoolFile& samples, int rate_hz, std::string& error) {
  std::unique_ptr<FILE, FileClose> file(openFile(path, "wb"));
  if (!file) {
    error = "cannot create the WAV file " + path;
    return false;
  }
  // A RIFF chunk holds at most 4 GiB: 76 hours of sound at this rate.
  const auto data_bytes = static_cast<uint32_t>(std::min<int64_t>(samples.bytes, kMostDataBytes));
  const std::vector<uint8_t> header = wavHeader(data_bytes, rate_hz);
  bool ok = samples.bytes <= kMostDataBytes &&
            std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  ok = ok && copySpool(samples, file.get());
  // RIFF chunks are padded to an even length.
  if (ok && (samples.bytes & 1)) ok = std::fputc(0, file.get()) != EOF;
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) error = "cannot write the WAV file " + path;
  return ok;
}
