/*
 * Runs 8-bit mono sound through a libavfilter chain that resamples it and measures its loudness,
 * then reads the running figures from the metadata of the frames that come out. The graph must be
 * opened first, then fed in any number of calls, and finished once. One AVFrame in the meter
 * serves both to carry samples in and to fetch results, so it has to be empty whenever it changes
 * roles. A failure sets a flag that stops further feeding.
 */
#include "qvnplay/meter/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include "qvnplay/machine/player_contract.h"

namespace {

/// The rate at which the filter measures.
constexpr int kLoudnessRateHz = 48000;
/// Values per frame given to the graph.
constexpr int kFrameValues = 4096;

// The context belongs to the graph, so callers don't free it. Null means that the filter is
// unknown or refused its arguments.
AVFilterContext* addFilter(AVFilterGraph* graph, const char* name, const char* args) {
  const AVFilter* filter = avfilter_get_by_name(name);
  if (filter == nullptr) return nullptr;
  AVFilterContext* context = nullptr;
  if (avfilter_graph_create_filter(&context, filter, name, args, nullptr, graph) < 0)
    return nullptr;
  return context;
}

// Passing the present figure as otherwise keeps it when a frame lacks the key.
double metadataValue(const AVFrame& frame, const char* key, double otherwise) {
  const AVDictionaryEntry* entry = av_dict_get(frame.metadata, key, nullptr, 0);
  return entry != nullptr ? std::strtod(entry->value, nullptr) : otherwise;
}

/// Takes the frames that the filter has passed on, with what it measured so far.
void drainSink(LoudnessMeter& meter) {
  AVFrame* frame = meter.frame.get();
  for (;;) {
    const int result = av_buffersink_get_frame(meter.sink, frame);
    if (result < 0) {
      // EAGAIN only means that the sink needs more input, and EOF that the sound has ended;
      // neither is a failure.
      if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) meter.failed = true;
      return;
    }
    meter.integrated_lufs = metadataValue(*frame, "lavfi.r128.I", meter.integrated_lufs);
    meter.true_peak = metadataValue(*frame, "lavfi.r128.true_peaks_ch0", meter.true_peak);
    av_frame_unref(frame);
  }
}

}  // namespace

bool openLoudnessMeter(LoudnessMeter& meter, std::string& error) {
  meter.graph.reset(avfilter_graph_alloc());
  meter.frame.reset(av_frame_alloc());
  AVFilterGraph* graph = meter.graph.get();
  if (graph == nullptr || !meter.frame) {
    error = "cannot allocate the loudness filter";
    return false;
  }
  // With a time base of one sample, a frame's pts is simply the number of samples before it.
  const std::string source_args = "sample_rate=" + std::to_string(kSampleRateHz) +
                                  ":sample_fmt=u8:channel_layout=mono:time_base=1/" +
                                  std::to_string(kSampleRateHz);
  const std::string resample_args = std::to_string(kLoudnessRateHz);
  meter.source = addFilter(graph, "abuffer", source_args.c_str());
  AVFilterContext* resample = addFilter(graph, "aresample", resample_args.c_str());
  AVFilterContext* loudness = addFilter(graph, "ebur128", "peak=true:metadata=1");
  meter.sink = addFilter(graph, "abuffersink", nullptr);
  // The null checks come first, so that no link is tried with a missing filter.
  if (meter.source == nullptr || resample == nullptr || loudness == nullptr ||
      meter.sink == nullptr || avfilter_link(meter.source, 0, resample, 0) < 0 ||
      avfilter_link(resample, 0, loudness, 0) < 0 || avfilter_link(loudness, 0, meter.sink, 0) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    error = "cannot set up libavfilter's ebur128 filter";
    return false;
  }
  return true;
}

void measureLoudness(LoudnessMeter& meter, const uint8_t* values, size_t count) {
  AVFrame* frame = meter.frame.get();
  while (count > 0 && !meter.failed) {
    // 10000 values go in as frames of 4096, 4096 and 1808.
    const int n = static_cast<int>(std::min<size_t>(count, kFrameValues));
    // Unreferencing the frame resets these fields, so each round sets them again, before
    // av_frame_get_buffer sizes the buffer by them.
    frame->nb_samples = n;
    frame->format = AV_SAMPLE_FMT_U8;
    frame->sample_rate = kSampleRateHz;
    av_channel_layout_default(&frame->ch_layout, 1);
    frame->pts = meter.samples;
    if (av_frame_get_buffer(frame, 0) < 0) {
      meter.failed = true;
      break;
    }
    std::memcpy(frame->data[0], values, static_cast<size_t>(n));
    // The source takes the frame's buffers over and leaves the frame empty.
    if (av_buffersrc_add_frame(meter.source, frame) < 0) meter.failed = true;
    // Frees the buffer if the source refused the frame; otherwise the frame is already empty.
    av_frame_unref(frame);
    meter.samples += n;
    values += n;
    count -= static_cast<size_t>(n);
    drainSink(meter);
  }
}

LoudnessFigures finishLoudness(LoudnessMeter& meter) {
  // The null frame marks the end of the stream, which flushes samples still held in the graph;
  // nothing can be measured afterwards.
  if (!meter.failed && av_buffersrc_add_frame(meter.source, nullptr) >= 0) drainSink(meter);
  LoudnessFigures figures;
  figures.integrated_lufs = meter.integrated_lufs;
  // A peak of 1.0 gives 0 dB, 0.5 about -6.02 dB.
  figures.true_peak_dbtp = 20.0 * std::log10(meter.true_peak);
  return figures;
}
