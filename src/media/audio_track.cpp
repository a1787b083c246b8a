#include "media/audio_track.h"

#include <cstdlib>

uint8_t* extractAudioTrack(MediaSource&, const ConversionSettings&, int64_t* count) {
  *count = 0;
  return nullptr;
}

void releaseSampleBuffer(SampleBuffer& buffer) {
  std::free(buffer.samples);
  buffer.samples = nullptr;
  buffer.count = 0;
}
