/*
 * Splices a textual filter chain between two existing filters by describing its two loose ends to
 * libavfilter's parser.
 */
#include "media/filter_text.h"

#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "media/ffmpeg_handles.h"

namespace {

/// One end of the text graph: its label, tied to a pad of a filter outside it.
FilterInOutPtr graphEnd(const char* label, AVFilterContext* filter) {
  FilterInOutPtr end(avfilter_inout_alloc());
  if (!end) return end;
  end->name = av_strdup(label);
  end->filter_ctx = filter;
  end->pad_idx = 0;
  end->next = nullptr;
  if (end->name == nullptr) end.reset();
  return end;
}

}  // namespace

int parseFilterText(AVFilterGraph* graph, const std::string& text, AVFilterContext* before,
                    AVFilterContext* after) {
  FilterInOutPtr from_before = graphEnd("in", before);
  FilterInOutPtr to_sink = graphEnd("out", after);
  if (!from_before || !to_sink) return AVERROR(ENOMEM);
  // The lists are named from the text's side: its open input is fed by before, its open output
  // feeds after. The parser rewrites both pointers, so the owners let go first and whatever
  // remains is freed below, on failure too.
  AVFilterInOut* inputs = to_sink.release();
  AVFilterInOut* outputs = from_before.release();
  const int result = avfilter_graph_parse_ptr(graph, text.c_str(), &inputs, &outputs, nullptr);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  return result;
}
