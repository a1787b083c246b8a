#include "qvnplay/wav_file.h"

#include <cstdio>
#include <memory>

#include "platform/open_file.h"

namespace {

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

bool writeWavFile(const std::string& path, const std::vector<uint8_t>& samples, int rate_hz,
                  std::string& error) {
  std::unique_ptr<FILE, FileClose> file(openFile(path, "wb"));
  if (!file) {
    error = "cannot create the WAV file " + path;
    return false;
  }
  // A RIFF chunk holds at most 4 GiB, far more than any movie's sound.
  const auto data_bytes = static_cast<uint32_t>(samples.size());
  const std::vector<uint8_t> header = wavHeader(data_bytes, rate_hz);
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  ok = ok && std::fwrite(samples.data(), 1, samples.size(), file.get()) == samples.size();
  // RIFF chunks are padded to an even length.
  if (ok && (samples.size() & 1)) ok = std::fputc(0, file.get()) != EOF;
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) error = "cannot write the WAV file " + path;
  return ok;
}
