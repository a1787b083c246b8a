// A run of signed 16-bit samples given piece by piece, in order, to whatever takes them next:
// the steps that the sound track goes through on its way to the movie (placing, leveling,
// measuring, writing) are joined by these.
#pragma once

#include <cstdint>

struct SampleStream {
  void* context = nullptr;
  /// Takes the next n samples; false after a message.
  bool (*take)(void* context, const int16_t* samples, int64_t n) = nullptr;
};

inline bool passSamples(const SampleStream& stream, const int16_t* samples, int64_t n) {
  return n <= 0 || stream.take(stream.context, samples, n);
}
