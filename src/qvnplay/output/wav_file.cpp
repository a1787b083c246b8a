#include "qvnplay/output/wav_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/open_file.h"

namespace {

/// The RIFF size field counts the data and the 36 bytes of header after it in 32 bits.
constexpr int64_t kMostDataBytes = 0xFFFFFFFFll - 36 - 1;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

/// The 44-byte RIFF header of a mono 8-bit PCM file, field by field.
constexpr size_t kWavHeaderBytes = 44;
using WavHeader = std::array<uint8_t, kWavHeaderBytes>;
constexpr size_t kRiffTagOffset = 0;
constexpr size_t kRiffSizeOffset = 4;
constexpr size_t kWaveTagOffset = 8;
constexpr size_t kFormatTagOffset = 12;
constexpr size_t kFormatSizeOffset = 16;
constexpr size_t kFormatCodeOffset = 20;
constexpr size_t kChannelsOffset = 22;
constexpr size_t kRateOffset = 24;
constexpr size_t kBytesPerSecondOffset = 28;
constexpr size_t kFrameBytesOffset = 32;
constexpr size_t kSampleBitsOffset = 34;
constexpr size_t kDataTagOffset = 36;
constexpr size_t kDataSizeOffset = 40;

void putLe(WavHeader& h, size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) h[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putTag(WavHeader& h, size_t offset, const char (&tag)[5]) {
  std::memcpy(h.data() + offset, tag, 4);
}

WavHeader wavHeader(uint32_t data_bytes, int rate_hz) {
  WavHeader h{};
  putTag(h, kRiffTagOffset, "RIFF");
  putLe(h, kRiffSizeOffset, 36 + data_bytes + (data_bytes & 1), 4);
  putTag(h, kWaveTagOffset, "WAVE");
  putTag(h, kFormatTagOffset, "fmt ");
  putLe(h, kFormatSizeOffset, 16, 4);  // size of the format block
  putLe(h, kFormatCodeOffset, 1, 2);   // PCM
  putLe(h, kChannelsOffset, 1, 2);     // one channel
  putLe(h, kRateOffset, static_cast<uint32_t>(rate_hz), 4);
  putLe(h, kBytesPerSecondOffset, static_cast<uint32_t>(rate_hz), 4);
  putLe(h, kFrameBytesOffset, 1, 2);   // bytes per sample frame
  putLe(h, kSampleBitsOffset, 8, 2);   // bits per sample
  putTag(h, kDataTagOffset, "data");
  putLe(h, kDataSizeOffset, data_bytes, 4);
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
  const WavHeader header = wavHeader(data_bytes, rate_hz);
  bool ok = samples.bytes <= kMostDataBytes &&
            std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  ok = ok && copySpool(samples, file.get());
  // RIFF chunks are padded to an even length.
  if (ok && (samples.bytes & 1)) ok = std::fputc(0, file.get()) != EOF;
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) error = "cannot write the WAV file " + path;
  return ok;
}
