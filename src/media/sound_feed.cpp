#include "media/sound_feed.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/audio_track.h"

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
/// Silence after the end of the sound, so that the player never runs out of samples.
constexpr int64_t kMarginSeconds = 2;
constexpr int64_t kMarginSamples = kMarginSeconds * kSampleRate;
/// The most silence that the sound of a container that does not tell its length may get
/// between or before its stretches, all together.
constexpr int64_t kLongestSilenceSamples =
    static_cast<int64_t>(kLongestTimestampJumpSeconds) * kSampleRate;
/// The window drops the samples it no longer needs when it would otherwise grow past this.
constexpr size_t kWindowStartSamples = 4 * kSampleRate;

/// Samples of a track from the container's duration in microseconds: its whole seconds and
/// the margin.
int64_t trackLength(int64_t duration) {
  return (duration / kMicrosecondsPerSecond + kMarginSeconds) * kSampleRate;
}

// ---- the steps after the pass -------------------------------------------------------------

bool takeScaled(void* context, const int16_t* samples, int64_t n) {
  auto& scaling = *static_cast<SampleScaling*>(context);
  int16_t scaled[kTrackFilterFrameSamples];
  while (n > 0) {
    const int64_t part = std::min<int64_t>(n, kTrackFilterFrameSamples);
    for (int64_t i = 0; i < part; ++i) scaled[i] = scaledSample(samples[i], scaling.factor);
    if (!passSamples(scaling.output, scaled, part)) return false;
    samples += part;
    n -= part;
  }
  return true;
}

/// Keeps 16-bit samples in the window, first letting go of those no longer needed when it is
/// full.
bool keepInWindow(WideWindow& window, const int16_t* samples, int64_t n) {
  std::vector<int16_t>& kept = window.samples;
  if (kept.size() + static_cast<size_t>(n) > kept.capacity()) {
    const int64_t drop = std::clamp<int64_t>(window.keep_from - window.base, 0,
                                             static_cast<int64_t>(kept.size()));
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
    window.base += drop;
    kept.reserve(std::max(kWindowStartSamples, 2 * (kept.size() + static_cast<size_t>(n))));
  }
  kept.insert(kept.end(), samples, samples + n);
  return true;
}

bool writeTrack(void* context, const int16_t* samples, int64_t n) {
  auto& writer = *static_cast<TrackWriter*>(context);
  if (writer.narrow != nullptr) {
    uint8_t* out = writer.narrow + writer.written;
    for (int64_t i = 0; i < n; ++i) out[i] = toUnsignedSample(samples[i]);
  }
  if (writer.wide != nullptr)
    std::memcpy(writer.wide + writer.written, samples, static_cast<size_t>(n) * sizeof(int16_t));
  if (writer.window != nullptr && !keepInWindow(*writer.window, samples, n)) return false;
  writer.written += n;
  return true;
}

bool takePeak(void* context, const int16_t* samples, int64_t n) {
  int32_t& peak = *static_cast<int32_t*>(context);
  peak = raisedPeak(peak, samples, n);
  return true;
}

// ---- the passes ---------------------------------------------------------------------------

/// The file's sound for the passes: the source that was given, for the first, and the file
/// opened again by its path for every other.
struct PassSources {
  MediaSource* unused = nullptr;
  const wchar_t* path = nullptr;
};

bool openPassSource(SoundLine& line, PassSources& sources) {
  if (sources.unused != nullptr) {
    std::swap(line.source, *sources.unused);
    sources.unused = nullptr;
    return true;
  }
  return openMediaSource(sources.path, line.source, MediaKind::Audio) == 0;
}

/// Sets up the line: the pass over the source, then the plan's leveling, then output.
bool startSoundLine(SoundLine& line, PassSources& sources, const SoundPlan& plan,
                    int64_t keep_limit, int64_t count, SampleStream output) {
  if (!openPassSource(line, sources)) return false;
  line.filter_count = plan.gains.size();
  line.filters = std::make_unique<TrackFilter[]>(line.filter_count);
  // The steps are made from the last back, each one handing its input to the one before.
  SampleStream next = output;
  for (size_t k = line.filter_count; k-- > 0;) {
    if (!openGainAndLimit(line.filters[k], plan.gains[k], count, next)) return false;
    next = trackFilterInput(line.filters[k]);
  }
  if (plan.scaled) {
    line.scaling = SampleScaling{plan.factor, next};
    next = SampleStream{&line.scaling, takeScaled};
  }
  return startSoundPass(line.pass, line.source, keep_limit, count, next);
}

bool finishSoundLine(SoundLine& line) {
  if (line.finished) return true;
  line.finished = true;
  if (!finishSoundPass(line.pass)) return false;
  for (size_t k = 0; k < line.filter_count; ++k)
    if (!finishTrackFilter(line.filters[k])) return false;
  return true;
}

/// How much sound a pass decoded, and where what it laid ends on the movie.
struct LaidSound {
  int64_t decoded = 0;
  int64_t end = 0;
};

/// A pass whose track goes through the plan's leveling to output, read to its end.
bool runSoundLine(PassSources& sources, const SoundPlan& plan, int64_t keep_limit,
                  int64_t count, SampleStream output, LaidSound* laid = nullptr) {
  SoundLine line;
  if (!startSoundLine(line, sources, plan, keep_limit, count, output) || !finishSoundLine(line))
    return false;
  if (laid != nullptr) *laid = LaidSound{line.pass.decoder.decoded, laidSoundEnd(line.pass)};
  return true;
}

/// The length of the track of a container that does not tell it: the sound laid once.
/// Pauses in the sound are as long as timestamps may jump, and no longer in all: damaged
/// timestamps could otherwise ask for any length of silence.
bool surveyTrackLength(PassSources& sources, SoundPlan& plan) {
  LaidSound laid;
  if (!runSoundLine(sources, SoundPlan{}, INT64_MAX, 0, SampleStream{}, &laid)) return false;
  plan.count = std::min(laid.end, laid.decoded + kLongestSilenceSamples) + kMarginSamples;
  return true;
}

/// "/vol": the factor that brings the loudest sample to full scale (32767).
bool measurePeak(PassSources& sources, SoundPlan& plan) {
  int32_t peak = 0;
  if (!runSoundLine(sources, plan, plan.keep_limit, plan.count, SampleStream{&peak, takePeak}))
    return false;
  plan.scaled = peak > 0;
  plan.factor = plan.scaled ? fullScaleFactor(peak) : 1.0;
  return true;
}

/// "/loud": the gains, each found by a pass through the ones before it and the measure.
bool measureLoudness(PassSources& sources, SoundPlan& plan) {
  return chooseLoudnessGains(
      [&](const std::vector<double>& gains, double* lufs) {
        SoundPlan trial = plan;
        trial.gains = gains;
        TrackFilter measure;
        if (!openLoudnessMeasure(measure, plan.count) ||
            !runSoundLine(sources, trial, plan.keep_limit, plan.count, trackFilterInput(measure)) ||
            !finishTrackFilter(measure))
          return false;
        *lufs = measure.lufs;
        return true;
      },
      &plan.gains);
}

/// Everything that the track needs known before the pass that makes it.
bool planSound(PassSources& sources, const ConversionSettings& settings, SoundPlan& plan) {
  // AV_NOPTS_VALUE, the duration of a container that does not know it, is the smallest value.
  const int64_t duration = sources.unused->format_context->duration;
  if (duration >= 0) {
    // A track of known length lays only its first count decoded samples.
    plan.count = trackLength(duration);
    plan.keep_limit = plan.count;
  } else if (!surveyTrackLength(sources, plan)) {
    return false;
  }
  if (settings.loudness_correction) return measureLoudness(sources, plan);
  if (settings.normalize_volume) return measurePeak(sources, plan);
  return true;
}

/// Closes the source given when no pass took it over.
struct GivenSourceClose {
  MediaSource& source;
  ~GivenSourceClose() { closeMediaSource(source); }
};

}  // namespace

SoundLine::~SoundLine() {
  // The steps go before the pass that feeds them, and the source last.
  filters.reset();
  closeMediaSource(source);
}

SoundFeed::~SoundFeed() { std::free(samples); }

bool openSoundFeed(SoundFeed& feed, MediaSource& source, const ConversionSettings& settings,
                   bool keep_wide) {
  GivenSourceClose close{source};
  PassSources sources{&source, source.path};
  if (!planSound(sources, settings, feed.plan)) return false;
  feed.count = feed.plan.count;
  feed.samples = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(feed.count, 1))));
  if (feed.samples == nullptr) return reportSoundAllocationFailure();
  feed.keep_wide = keep_wide;
  feed.writer = TrackWriter{feed.samples, nullptr, keep_wide ? &feed.window : nullptr, 0};
  if (!startSoundLine(feed.line, sources, feed.plan, feed.plan.keep_limit, feed.count,
                      SampleStream{&feed.writer, writeTrack}))
    return false;
  // The pass finds the video's first frame with a decoder of its own, which it lets go of
  // then; found now, within the first packets, it is gone before the picture's decoder and
  // the frame pipeline take their memory.
  while (!videoStartSettled(feed.line.pass.decoder))
    if (!stepSoundPass(feed.line.pass)) return false;
  feed.ready = feed.writer.written;
  return true;
}

bool openSilentFeed(SoundFeed& feed, int64_t duration) {
  feed.count = duration >= 0 ? trackLength(duration) : kMarginSamples;
  feed.samples = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(feed.count)));
  if (feed.samples == nullptr) return reportSoundAllocationFailure();
  std::memset(feed.samples, kSilenceSample, static_cast<size_t>(feed.count));
  feed.ready = feed.count;
  return true;
}

bool feedSoundUpTo(SoundFeed& feed, int64_t pos) {
  pos = std::min(pos, feed.count);
  while (feed.ready < pos && !feed.line.finished) {
    // The last samples come out of the leveling only when the line is finished.
    const bool ok = feed.line.pass.decoder.ended ? finishSoundLine(feed.line)
                                                 : stepSoundPass(feed.line.pass);
    if (!ok) return false;
    feed.ready = feed.writer.written;
  }
  return true;
}

void keepWideSoundFrom(SoundFeed& feed, int64_t pos) { feed.window.keep_from = pos; }

bool makeWholeTrack(MediaSource& source, const ConversionSettings& settings, SoundPlan& plan,
                    int16_t** wide) {
  GivenSourceClose close{source};
  PassSources sources{&source, source.path};
  *wide = nullptr;
  if (!planSound(sources, settings, plan)) return false;
  *wide = static_cast<int16_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(plan.count, 1)) * sizeof(int16_t)));
  if (*wide == nullptr) return reportSoundAllocationFailure();
  TrackWriter writer{nullptr, *wide, nullptr, 0};
  if (runSoundLine(sources, plan, plan.keep_limit, plan.count, SampleStream{&writer, writeTrack}))
    return true;
  std::free(*wide);
  *wide = nullptr;
  return false;
}

SampleBuffer feedSamples(SoundFeed& feed) {
  SampleBuffer samples{feed.samples, feed.ready};
  samples.feed = &feed;
  if (feed.keep_wide) {
    samples.wide_samples = feed.window.samples.data();
    samples.wide_base = feed.window.base;
    samples.wide_end = feed.window.base + static_cast<int64_t>(feed.window.samples.size());
  }
  return samples;
}
