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
#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

/// Samples per frame given to a graph.
constexpr int kFrameSamples = 4096;
/// ebur128's reading for sound below its absolute gate: nothing to level.
constexpr double kSilentLufs = -70.0;
/// The limiter takes off some loudness; the gain is made up again while the result lies
/// further than this from the target, at most kMostCorrections times.
constexpr double kLoudnessToleranceLu = 0.1;
constexpr int kMostCorrections = 3;
/// The limiter's rate against the track's: enough to see the peaks between the samples.
constexpr int kLimiterOversampling = 4;

/// A chain of filters between a source of the track's samples and a sink.
struct TrackGraph {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  FramePtr frame;
};

bool reportFilterFailure(int code) {
  consolePrint(L"音声の音量を調整できませんでした(%ls)\n", utf8ToWide(avErrorText(code)).c_str());
  return false;
}

/// Builds abuffer -> chain -> abuffersink for signed 16-bit mono at the port's rate.
int openTrackGraph(TrackGraph& graph, const std::string& chain) {
  graph.graph.reset(avfilter_graph_alloc());
  graph.frame.reset(av_frame_alloc());
  if (!graph.graph || !graph.frame) return AVERROR(ENOMEM);
  AVFilterGraph* g = graph.graph.get();
  // The filters work on one thread: the track's order of operations is then the same on
  // every machine.
  g->nb_threads = 1;
  const std::string source_args = "sample_rate=" + std::to_string(kSampleRate) +
                                  ":sample_fmt=s16:channel_layout=mono:time_base=1/" +
                                  std::to_string(kSampleRate);
  int result = avfilter_graph_create_filter(&graph.source, avfilter_get_by_name("abuffer"), "in",
                                            source_args.c_str(), nullptr, g);
  if (result < 0) return result;
  result = avfilter_graph_create_filter(&graph.sink, avfilter_get_by_name("abuffersink"), "out",
                                        nullptr, nullptr, g);
  if (result < 0) return result;
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (outputs == nullptr || inputs == nullptr) {
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    return AVERROR(ENOMEM);
  }
  outputs->name = av_strdup("in");
  outputs->filter_ctx = graph.source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = graph.sink;
  result = avfilter_graph_parse_ptr(g, chain.c_str(), &inputs, &outputs, nullptr);
  avfilter_inout_free(&outputs);
  avfilter_inout_free(&inputs);
  if (result < 0) return result;
  return avfilter_graph_config(g, nullptr);
}

/// Gives the graph the samples [from, from + n) as one frame.
int sendSamples(TrackGraph& graph, const int16_t* samples, int64_t from, int n) {
  AVFrame* frame = graph.frame.get();
  frame->nb_samples = n;
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = kSampleRate;
  av_channel_layout_default(&frame->ch_layout, 1);
  frame->pts = from;
  int result = av_frame_get_buffer(frame, 0);
  if (result >= 0) {
    std::memcpy(frame->data[0], samples + from, static_cast<size_t>(n) * sizeof(int16_t));
    // The source takes the frame's buffers over and leaves the frame empty.
    result = av_buffersrc_add_frame(graph.source, frame);
  }
  av_frame_unref(frame);
  return result;
}

/// Runs the whole track through the graph; every frame that comes out goes to take(frame).
/// The graph never gives out more samples than it was given, so take may write them back
/// into the track behind the samples still to be read.
template <typename Take>
int runTrack(TrackGraph& graph, const int16_t* samples, int64_t count, Take take) {
  AVFrame* frame = graph.frame.get();
  auto drain = [&]() {
    for (;;) {
      const int result = av_buffersink_get_frame(graph.sink, frame);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
      if (result < 0) return result;
      take(*frame);
      av_frame_unref(frame);
    }
  };
  for (int64_t from = 0; from < count; from += kFrameSamples) {
    const int n = static_cast<int>(std::min<int64_t>(kFrameSamples, count - from));
    int result = sendSamples(graph, samples, from, n);
    if (result >= 0) result = drain();
    if (result < 0) return result;
  }
  const int result = av_buffersrc_add_frame(graph.source, nullptr);
  return result < 0 ? result : drain();
}

int measureLoudness(const int16_t* samples, int64_t count, double* lufs) {
  TrackGraph graph;
  int result = openTrackGraph(graph, "aresample=48000,ebur128=metadata=1");
  *lufs = kSilentLufs;
  if (result < 0) return result;
  return runTrack(graph, samples, count, [lufs](const AVFrame& frame) {
    const AVDictionaryEntry* entry = av_dict_get(frame.metadata, "lavfi.r128.I", nullptr, 0);
    if (entry != nullptr) *lufs = std::strtod(entry->value, nullptr);
  });
}

/// Raises the track by gain_db and limits its true peaks, in place.
int applyGainAndLimit(int16_t* samples, int64_t count, double gain_db) {
  char chain[256];
  std::snprintf(chain, sizeof chain,
                "volume=volume=%.6fdB:precision=double,"
                "aresample=%d,alimiter=limit=%.6f:level=0:latency=1,aresample=%d,"
                "aformat=sample_fmts=s16",
                gain_db, kLimiterOversampling * kSampleRate, std::pow(10.0, kTruePeakLimitDbtp / 20.0), kSampleRate);
  TrackGraph graph;
  const int result = openTrackGraph(graph, chain);
  if (result < 0) return result;
  int64_t written = 0;
  return runTrack(graph, samples, count, [&](const AVFrame& frame) {
    const int64_t n = std::min<int64_t>(frame.nb_samples, count - written);
    if (n <= 0) return;
    std::memcpy(samples + written, frame.data[0], static_cast<size_t>(n) * sizeof(int16_t));
    written += n;
  });
}

}  // namespace

bool measureTrackLoudness(const int16_t* samples, int64_t count, double* lufs) {
  const int result = measureLoudness(samples, count, lufs);
  return result >= 0 || reportFilterFailure(result);
}

bool correctLoudness(int16_t* samples, int64_t count) {
  double lufs = kSilentLufs;
  if (!measureTrackLoudness(samples, count, &lufs)) return false;
  if (lufs <= kSilentLufs) return true;
  for (int round = 0; round < kMostCorrections; ++round) {
    const double gain = kLoudnessTargetLufs - lufs;
    if (round > 0 && std::fabs(gain) <= kLoudnessToleranceLu) break;
    const int result = applyGainAndLimit(samples, count, gain);
    if (result < 0) return reportFilterFailure(result);
    if (!measureTrackLoudness(samples, count, &lufs)) return false;
  }
  return true;
}
