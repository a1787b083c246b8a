// An FFmpeg filter graph that every decoded frame goes through before it is fitted onto the
// screen: the turn that the display matrix asks for, then the graph of "/vf" (libavfilter's
// syntax, as "ffmpeg -vf" takes it). Frames go in and come out as they do through a decoder:
// send one, then take what the graph has ready, until it asks for more.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "media/display_matrix.h"
#include "media/ffmpeg_handles.h"


/// The frames that a graph is built for.
struct FilterInput {
  int width = 0;
  int height = 0;
  int format = -1;
  AVRational sample_aspect{0, 1};
  AVRational time_base{1, 1};
  AVRational frame_rate{0, 1};
};

struct VideoFilter {
  /// The turn that the display matrix asks for, then the job's graph as text; neither when
  /// the frames need no graph.
  std::vector<FilterStep> upright;
  std::string description;
  /// Threads of the graph's filters: 1, or 0 for as many as the machine has. Filters cut a
  /// picture into slices for their threads; each slice comes out the same on any thread.
  int threads = 1;
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  FilterInput input;
  /// The end of the frames has been sent.
  bool input_ended = false;
  /// What the library said when the graph could not be built or failed on a frame (its last
  /// error line), for the message; empty when it said nothing.
  std::string failure_text;
  /// A decoded frame of another size or pixel format than the graph's: the graph is emptied,
  /// then built anew for it.
  FramePtr waiting;
};

/// Whether frames go through a graph at all.
inline bool usesVideoFilter(const VideoFilter& filter) {
  return !filter.upright.empty() || !filter.description.empty();
}

/// The whole graph as text, for messages: the turn, then the job's graph.
std::string describeVideoFilter(const VideoFilter& filter);

/// Builds the graph (the turn, then the description) for frames of the given kind, replacing
/// the one it had. Returns 0, or a negative FFmpeg error code (nothing is built then).
int buildVideoFilter(VideoFilter& filter, const FilterInput& input);

/// The kind of frame that the frame is, for a graph.
FilterInput filterInputOf(const AVFrame& frame, AVRational time_base, AVRational frame_rate);

/// Whether the graph was built for frames of the frame's size and pixel format.
bool filterTakes(const VideoFilter& filter, const AVFrame& frame);

/// What went wrong, for a message: the library's own words when it gave them, else the text
/// of the error code.
std::string videoFilterFailureText(const VideoFilter& filter, int code);

/// Sends a frame into the graph (which takes it over), or with null the end of the frames.
/// Returns 0 or a negative FFmpeg error code.
int sendToVideoFilter(VideoFilter& filter, AVFrame* frame);

/// Takes the next frame out of the graph: 0, AVERROR(EAGAIN) when it needs another frame,
/// AVERROR_EOF after the last one, or another negative FFmpeg error code.
int receiveFromVideoFilter(VideoFilter& filter, AVFrame* frame);

/// Size and time base of the frames that come out of the built graph.
int videoFilterWidth(const VideoFilter& filter);
int videoFilterHeight(const VideoFilter& filter);
AVRational videoFilterTimeBase(const VideoFilter& filter);
