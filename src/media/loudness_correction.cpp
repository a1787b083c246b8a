#include "media/loudness_correction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include "media/audio_track.h"
#include "media/ffmpeg_handles.h"
#include "media/filter_text.h"
#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

/// The limiter's rate against the track's: enough to see the peaks between the samples.
constexpr int kLimiterOversampling = 4;

bool reportFilterFailure(int code) {
  printFailure(tr(L"音声の音量を調整できませんでした(%ls)\n"), utf8ToWide(avErrorText(code)).c_str());
  return false;
}

/// Builds abuffer -> chain -> abuffersink for signed 16-bit mono at the port's rate.
int openTrackGraph(TrackFilter& filter, const std::string& chain) {
  filter.graph.reset(avfilter_graph_alloc());
  filter.frame.reset(av_frame_alloc());
  if (!filter.graph || !filter.frame) return AVERROR(ENOMEM);
  AVFilterGraph* g = filter.graph.get();
  // The filters work on one thread: the track's order of operations is then the same on
  // every machine.
  g->nb_threads = 1;
  const std::string source_args = "sample_rate=" + std::to_string(kSampleRate) +
                                  ":sample_fmt=s16:channel_layout=mono:time_base=1/" +
                                  std::to_string(kSampleRate);
  int result = avfilter_graph_create_filter(&filter.source, avfilter_get_by_name("abuffer"), "in",
                                            source_args.c_str(), nullptr, g);
  if (result < 0) return result;
  result = avfilter_graph_create_filter(&filter.sink, avfilter_get_by_name("abuffersink"), "out",
                                        nullptr, nullptr, g);
  if (result < 0) return result;
  result = parseFilterText(g, chain, filter.source, filter.sink);
  if (result < 0) return result;
  return avfilter_graph_config(g, nullptr);
}

bool openTrackFilter(TrackFilter& filter, const std::string& chain, int64_t count,
                     SampleStream output) {
  filter.count = count;
  filter.output = output;
  filter.frame_samples.reserve(kTrackFilterFrameSamples);
  const int result = openTrackGraph(filter, chain);
  return result >= 0 || reportFilterFailure(result);
}

/// Gives on n samples that came out of the chain (none past the track's end), and lets go of
/// the input kept for them.
bool giveFiltered(TrackFilter& filter, const int16_t* samples, int64_t n) {
  n = std::min(n, filter.count - filter.given);
  if (n <= 0) return true;
  filter.given += n;
  filter.held_start += static_cast<size_t>(n);
  if (filter.held_start * 2 > filter.held.size()) {
    filter.held.erase(filter.held.begin(), filter.held.begin() + static_cast<std::ptrdiff_t>(filter.held_start));
    filter.held_start = 0;
  }
  return passSamples(filter.output, samples, n);
}

/// Takes every frame that the chain has ready: the measure keeps its latest reading, the
/// gain gives its samples on.
int drainTrackFilter(TrackFilter& filter) {
  AVFrame* frame = filter.frame.get();
  for (;;) {
    const int result = av_buffersink_get_frame(filter.sink, frame);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return result;
    bool ok = true;
    if (filter.output.take == nullptr) {
      const AVDictionaryEntry* entry = av_dict_get(frame->metadata, "lavfi.r128.I", nullptr, 0);
      if (entry != nullptr) filter.lufs = std::strtod(entry->value, nullptr);
    } else {
      ok = giveFiltered(filter, reinterpret_cast<const int16_t*>(frame->data[0]), frame->nb_samples);
    }
    av_frame_unref(frame);
    if (!ok) return AVERROR_EXIT;
  }
}

/// Gives the chain the frame of samples collected, which begins at sample pts.
int sendFrame(TrackFilter& filter) {
  AVFrame* frame = filter.frame.get();
  const int n = static_cast<int>(filter.frame_samples.size());
  frame->nb_samples = n;
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = kSampleRate;
  av_channel_layout_default(&frame->ch_layout, 1);
  frame->pts = filter.taken - n;
  int result = av_frame_get_buffer(frame, 0);
  if (result >= 0) {
    std::memcpy(frame->data[0], filter.frame_samples.data(), static_cast<size_t>(n) * sizeof(int16_t));
    // The source takes the frame's buffers over and leaves the frame empty.
    result = av_buffersrc_add_frame(filter.source, frame);
  }
  av_frame_unref(frame);
  filter.frame_samples.clear();
  return result < 0 ? result : drainTrackFilter(filter);
}

/// A failure that the output reported has its message out already.
bool reportUnlessOutputFailed(int result) {
  return result == AVERROR_EXIT ? false : reportFilterFailure(result);
}

bool takeIntoFilter(void* context, const int16_t* samples, int64_t n) {
  auto& filter = *static_cast<TrackFilter*>(context);
  if (filter.output.take != nullptr) filter.held.insert(filter.held.end(), samples, samples + n);
  while (n > 0) {
    const int64_t room = kTrackFilterFrameSamples - static_cast<int64_t>(filter.frame_samples.size());
    const int64_t part = std::min(n, room);
    filter.frame_samples.insert(filter.frame_samples.end(), samples, samples + part);
    filter.taken += part;
    samples += part;
    n -= part;
    if (static_cast<int64_t>(filter.frame_samples.size()) == kTrackFilterFrameSamples) {
      const int result = sendFrame(filter);
      if (result < 0) return reportUnlessOutputFailed(result);
    }
  }
  return true;
}

/// Runs a whole track through the filter.
bool filterWholeTrack(TrackFilter& filter, const int16_t* samples, int64_t count) {
  const SampleStream input = trackFilterInput(filter);
  for (int64_t from = 0; from < count; from += kTrackFilterFrameSamples)
    if (!passSamples(input, samples + from, std::min<int64_t>(kTrackFilterFrameSamples, count - from)))
      return false;
  return finishTrackFilter(filter);
}

/// Writes the samples that come out of a chain back into the track, behind the samples still
/// to be read: the chain never gives out more than it was given.
struct TrackRewrite {
  int16_t* samples = nullptr;
  int64_t written = 0;
};

bool rewriteTrack(void* context, const int16_t* samples, int64_t n) {
  auto& rewrite = *static_cast<TrackRewrite*>(context);
  std::memcpy(rewrite.samples + rewrite.written, samples, static_cast<size_t>(n) * sizeof(int16_t));
  rewrite.written += n;
  return true;
}

}  // namespace

bool openLoudnessMeasure(TrackFilter& filter, int64_t count) {
  return openTrackFilter(filter, "aresample=48000,ebur128=metadata=1", count, SampleStream{});
}

// The limiter works on the track oversampled, then the track comes back to its rate and to
// 16 bits.
bool openGainAndLimit(TrackFilter& filter, double gain_db, int64_t count, SampleStream output) {
  char chain[256];
  std::snprintf(chain, sizeof chain,
                "volume=volume=%.6fdB:precision=double,"
                "aresample=%d,alimiter=limit=%.6f:level=0:latency=1,aresample=%d,"
                "aformat=sample_fmts=s16",
                gain_db, kLimiterOversampling * kSampleRate, std::pow(10.0, kTruePeakLimitDbtp / 20.0), kSampleRate);
  return openTrackFilter(filter, chain, count, output);
}

SampleStream trackFilterInput(TrackFilter& filter) { return SampleStream{&filter, takeIntoFilter}; }

bool finishTrackFilter(TrackFilter& filter) {
  int result = filter.frame_samples.empty() ? 0 : sendFrame(filter);
  if (result >= 0) result = av_buffersrc_add_frame(filter.source, nullptr);
  if (result >= 0) result = drainTrackFilter(filter);
  if (result < 0) return reportUnlessOutputFailed(result);
  if (filter.output.take == nullptr) return true;
  // What the chain did not give back keeps the samples that went in.
  const int64_t rest = filter.count - filter.given;
  if (rest <= 0) return true;
  const int64_t held = std::min<int64_t>(rest, static_cast<int64_t>(filter.held.size() - filter.held_start));
  filter.given += held;
  return passSamples(filter.output, filter.held.data() + filter.held_start, held);
}

bool measureTrackLoudness(const int16_t* samples, int64_t count, double* lufs) {
  TrackFilter filter;
  *lufs = kSilentLufs;
  if (!openLoudnessMeasure(filter, count) || !filterWholeTrack(filter, samples, count)) return false;
  *lufs = filter.lufs;
  return true;
}

bool correctLoudness(int16_t* samples, int64_t count) {
  size_t applied = 0;
  std::vector<double> gains;
  return chooseLoudnessGains(
      [&](const std::vector<double>& chosen, double* lufs) {
        // Each gain goes onto the track as the ones before it left it.
        for (; applied < chosen.size(); ++applied) {
          TrackFilter filter;
          TrackRewrite rewrite{samples};
          if (!openGainAndLimit(filter, chosen[applied], count, SampleStream{&rewrite, rewriteTrack}) ||
              !filterWholeTrack(filter, samples, count))
            return false;
        }
        return measureTrackLoudness(samples, count, lufs);
      },
      &gains);
}
