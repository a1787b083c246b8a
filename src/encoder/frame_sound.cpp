#include "encoder/frame_sound.h"

#include <algorithm>
#include <cmath>

#include "media/sound_feed.h"

namespace {

/// How far the track is made beyond the frame's due time. A frame's code ends within a few
/// hundred T-states of it, and the choice of the last values reads some 60 samples on.
constexpr int64_t kSoundAheadSamples = kSampleRate;
/// The 16-bit samples kept before the stream's last commit point, which a dropped frame goes
/// back to: the choices to come read some 60 samples before the holds they settle.
constexpr int64_t kWideSoundBehindSamples = kSampleRate;
/// Beyond any frame's due time, in sample periods.
constexpr double kMostPeriodsAhead = 1e12;

}  // namespace

bool feedFrameSound(const SampleBuffer& samples, MovieStream& stream, double frame_target) {
  if (samples.feed == nullptr) return true;
  SoundFeed& feed = *samples.feed;
  StreamPacker& packer = stream.packer;
  keepWideSoundFrom(feed, stream.commit_point.sample_pos - kWideSoundBehindSamples);
  const double periods = std::clamp(
      std::ceil((frame_target - static_cast<double>(packer.clock.deadline)) / kSamplePeriodTStates),
      0.0, kMostPeriodsAhead);
  const int64_t needed = std::max<int64_t>(packer.sample_pos, 0) + static_cast<int64_t>(periods) +
                         kSoundAheadSamples;
  if (!feedSoundUpTo(feed, needed)) return false;
  const SampleBuffer made = madeSamples(samples);
  packer.samples = made.samples;
  packer.sample_count = made.count;
  return true;
}

SampleBuffer madeSamples(const SampleBuffer& samples) {
  return samples.feed != nullptr ? feedSamples(*samples.feed) : samples;
}
