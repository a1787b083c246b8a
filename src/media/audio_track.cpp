/*
 * Drives the incremental sound feed to its end to yield the whole track in one call, and scales
 * 16-bit samples by their peak.
 */
#include "media/audio_track.h"

#include <cstdlib>

#include "media/sound_feed.h"

void normalizeVolume(int16_t* samples, int64_t count) {
  const int32_t peak = raisedPeak(0, samples, count);
  if (peak == 0) return;
  const double factor = fullScaleFactor(peak);
  for (int64_t i = 0; i < count; ++i) samples[i] = scaledSample(samples[i], factor);
}

uint8_t* extractAudioTrack(MediaSource& source, const ConversionSettings& settings, int64_t* count) {
  SoundFeed feed;
  if (!openSoundFeed(feed, source, settings, false) || !feedSoundUpTo(feed, feed.count)) return nullptr;
  *count = feed.count;
  uint8_t* samples = feed.samples;
  // The caller owns the buffer from here, so the feed must let go of it before going out of scope.
  feed.samples = nullptr;
  return samples;
}

int16_t* extractAudioTrack16(MediaSource& source, const ConversionSettings& settings,
                             int64_t* count) {
  SoundPlan plan;
  int16_t* wide = nullptr;
  if (!makeWholeTrack(source, settings, plan, &wide)) return nullptr;
  *count = plan.count;
  return wide;
}
