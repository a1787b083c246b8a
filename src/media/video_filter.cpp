/*
 * Runs decoded frames through a libavfilter graph: a buffer source, the upright steps, the
 * described filters if there are some, and a buffer sink. buildVideoFilter has to succeed before
 * frames are sent or received or the sink's size and time base are read, because source and sink
 * are null until then. Building, sending and receiving each hold an ErrorLineCatch, which points
 * the process-wide log callback at that filter's failure_text; videoFilterFailureText prefers this
 * text to the bare error code.
 */
#include "media/video_filter.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "media/filter_text.h"

namespace {

/// The library says why a graph fails only on its log (which the program keeps quiet): while
/// a graph is built or fed, the first error line that it logs is caught here (the first says
/// what went wrong, those after it what failed because of that), without the prefix that
/// names the filter's address. A line may come in several pieces.
std::mutex log_mutex;
// Null while nothing is being caught. It is guarded by log_mutex together with partial_line, since
// filter threads may log too.
std::string* caught_line = nullptr;
std::string partial_line;

void catchErrorLine(void*, int level, const char* format, va_list arguments) {
  // Higher levels are less severe, so warnings and chatter stop here.
  if (level > AV_LOG_ERROR) return;
  char piece[512];
  std::vsnprintf(piece, sizeof piece, format, arguments);
  std::lock_guard<std::mutex> lock(log_mutex);
  if (caught_line == nullptr) return;
  partial_line += piece;
  // A line is held back until its newline comes: "Invalid " and then "argument\n" are stored as
  // "Invalid argument".
  if (partial_line.empty() || partial_line.back() != '\n') return;
  while (!partial_line.empty() && (partial_line.back() == '\n' || partial_line.back() == ' '))
    partial_line.pop_back();
  if (caught_line->empty()) *caught_line = partial_line;
  partial_line.clear();
}

/// Catches the library's error lines into the filter's failure text while it lives.
struct ErrorLineCatch {
  explicit ErrorLineCatch(VideoFilter& filter) {
    std::lock_guard<std::mutex> lock(log_mutex);
    filter.failure_text.clear();
    partial_line.clear();
    caught_line = &filter.failure_text;
    av_log_set_callback(catchErrorLine);
  }
  // The default callback goes back first. A call that is already inside catchErrorLine then either
  // finishes under the lock or finds caught_line null, so it cannot write to the filter's text
  // after the catch ends.
  ~ErrorLineCatch() {
    av_log_set_callback(av_log_default_callback);
    std::lock_guard<std::mutex> lock(log_mutex);
    caught_line = nullptr;
  }
};

/// The buffer source's settings: the frames that it hands to the graph.
std::string sourceArguments(const FilterInput& input) {
  char text[256];
  // An unknown pixel aspect goes in as 0/1, which the library reads as unspecified; the fallback
  // of 1 keeps a zero out of the denominator.
  std::snprintf(text, sizeof text, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                input.width, input.height, input.format, input.time_base.num, input.time_base.den,
                input.sample_aspect.num > 0 ? input.sample_aspect.num : 0,
                input.sample_aspect.den > 0 ? input.sample_aspect.den : 1);
  std::string arguments = text;
  // An unknown rate is left out altogether instead of being passed as zero.
  if (input.frame_rate.num > 0 && input.frame_rate.den > 0) {
    std::snprintf(text, sizeof text, ":frame_rate=%d/%d", input.frame_rate.num,
                  input.frame_rate.den);
    arguments += text;
  }
  return arguments;
}

/// The buffer source, the turn, the job's graph and the sink, linked in that order.
int linkGraph(VideoFilter& filter, AVFilterGraph* graph, const FilterInput& input) {
  int result = avfilter_graph_create_filter(&filter.source, avfilter_get_by_name("buffer"), "in",
                                            sourceArguments(input).c_str(), nullptr, graph);
  if (result < 0) return result;
  result = avfilter_graph_create_filter(&filter.sink, avfilter_get_by_name("buffersink"), "out",
                                        nullptr, nullptr, graph);
  if (result < 0) return result;
  AVFilterContext* last = filter.source;
  for (const FilterStep& step : filter.upright) {
    const AVFilter* kind = avfilter_get_by_name(step.name.c_str());
    if (kind == nullptr) return AVERROR_FILTER_NOT_FOUND;
    AVFilterContext* turn = nullptr;
    result = avfilter_graph_create_filter(&turn, kind, step.name.c_str(),
                                          step.arguments.empty() ? nullptr : step.arguments.c_str(),
                                          nullptr, graph);
    if (result < 0) return result;
    result = avfilter_link(last, 0, turn, 0);
    if (result < 0) return result;
    last = turn;
  }
  result = filter.description.empty()
               ? avfilter_link(last, 0, filter.sink, 0)
               : parseFilterText(graph, filter.description, last, filter.sink);
  if (result < 0) return result;
  // Configuring comes last, because it checks the links and settles formats and sizes along the
  // finished chain.
  return avfilter_graph_config(graph, nullptr);
}

}  // namespace

// A step "transpose" with arguments "clock" and the description "hflip" give
// "transpose=clock,hflip".
std::string describeVideoFilter(const VideoFilter& filter) {
  std::string text;
  for (const FilterStep& step : filter.upright) {
    if (!text.empty()) text += ",";
    text += step.name;
    if (!step.arguments.empty()) text += "=" + step.arguments;
  }
  if (!filter.description.empty()) text += (text.empty() ? "" : ",") + filter.description;
  return text;
}

int buildVideoFilter(VideoFilter& filter, const FilterInput& input) {
  // Declared before the local graph and so destroyed after it: errors logged while a failed graph
  // is freed are still caught.
  ErrorLineCatch catching(filter);
  filter.graph.reset();
  filter.source = nullptr;
  filter.sink = nullptr;
  filter.input_ended = false;
  // Held locally until it is configured, so a failure frees it on return and leaves filter.graph
  // empty.
  FilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph) return AVERROR(ENOMEM);
  // The thread count has to be set before the first filter is added to the graph.
  graph->nb_threads = filter.threads;
  const int result = linkGraph(filter, graph.get(), input);
  if (result < 0) {
    filter.source = nullptr;
    filter.sink = nullptr;
    return result;
  }
  filter.graph = std::move(graph);
  // Kept for filterTakes, which compares later frames with what the graph was built for.
  filter.input = input;
  return 0;
}

FilterInput filterInputOf(const AVFrame& frame, AVRational time_base, AVRational frame_rate) {
  FilterInput input;
  input.width = frame.width;
  input.height = frame.height;
  input.format = frame.format;
  input.sample_aspect = frame.sample_aspect_ratio;
  input.time_base = time_base;
  input.frame_rate = frame_rate;
  return input;
}

// Only size and pixel format count; a frame whose sample aspect alone differs is still taken.
bool filterTakes(const VideoFilter& filter, const AVFrame& frame) {
  return frame.width == filter.input.width && frame.height == filter.input.height &&
         frame.format == filter.input.format;
}

// The text is that of the latest build, send or receive, since each of them clears it first; read
// it before the next call.
std::string videoFilterFailureText(const VideoFilter& filter, int code) {
  return filter.failure_text.empty() ? avErrorText(code) : filter.failure_text;
}

int sendToVideoFilter(VideoFilter& filter, AVFrame* frame) {
  if (frame == nullptr) {
    // The end is passed on once; a repeated null frame returns 0 without reaching the graph. A
    // rebuild clears the mark.
    if (filter.input_ended) return 0;
    filter.input_ended = true;
  }
  ErrorLineCatch catching(filter);
  // Without the keep-reference flag the source takes over the frame's reference, and on success
  // the caller's frame is left empty.
  return av_buffersrc_add_frame_flags(filter.source, frame, 0);
}

// Pulling from the sink can run the filters, so errors may first show here. AVERROR(EAGAIN) asks
// for more input, and AVERROR_EOF says that the graph is drained.
int receiveFromVideoFilter(VideoFilter& filter, AVFrame* frame) {
  ErrorLineCatch catching(filter);
  return av_buffersink_get_frame(filter.sink, frame);
}

// The sink's values can differ from the input's, as when a quarter turn swaps width and height.
int videoFilterWidth(const VideoFilter& filter) { return av_buffersink_get_w(filter.sink); }
int videoFilterHeight(const VideoFilter& filter) { return av_buffersink_get_h(filter.sink); }
AVRational videoFilterTimeBase(const VideoFilter& filter) {
  return av_buffersink_get_time_base(filter.sink);
}
