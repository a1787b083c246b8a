#include "media/movie_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include "media/display_matrix.h"
#include "media/frame_scaler.h"
#include "media/video_fetch.h"
#include "media/video_timing.h"
#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

const AVStream& videoStream(const MediaSource& source) {
  return *source.format_context->streams[source.stream_index];
}

/// The frames as the decoder describes them before the first one, for the graph that sizes
/// the picture. A decoder that does not tell its pixel format yet gets a common one: the
/// first frame builds the graph anew for its own.
FilterInput decoderFilterInput(const MediaSource& source) {
  const AVCodecContext& decoder = *source.decoder_context;
  FilterInput input;
  input.width = decoder.width;
  input.height = decoder.height;
  input.format = decoder.pix_fmt != AV_PIX_FMT_NONE ? decoder.pix_fmt : AV_PIX_FMT_YUV420P;
  input.sample_aspect = decoder.sample_aspect_ratio;
  input.time_base = videoStream(source).time_base;
  input.frame_rate = videoFrameRateRational(source);
  return input;
}

/// The next decoded frame into source.frame, its timestamp replaced by its time since the
/// video's first frame. False at the end of the decoder's frames.
bool decodeStampedFrame(MediaSource& source) {
  VideoTimeline& timeline = source.timeline;
  if (timeline.decoding_ended) return false;
  if (receiveVideoFrame(source) != 0) {
    timeline.decoding_ended = true;
    return false;
  }
  source.frame->pts = stampVideoFrame(timeline, source.frame->best_effort_timestamp);
  return true;
}

/// The movie frame of a frame out of the graph: by its time, or, when the graph gave it none,
/// the one after the last frame's.
int64_t slotOfFilteredFrame(MediaSource& source, const AVFrame& frame) {
  VideoTimeline& timeline = source.timeline;
  if (frame.pts != AV_NOPTS_VALUE)
    return slotOfTime(timeline, frame.pts, videoFilterTimeBase(source.filter));
  timeline.last_slot = addTimestamps(timeline.last_slot, 1);
  return timeline.last_slot;
}

int failFilter(MediaSource& source, int code) {
  source.filter_failure = code;
  return -1;
}

/// The next frame out of the graph into out, feeding it decoded frames as it asks for them.
/// A frame of another size or pixel format waits while the graph is emptied, and then goes
/// into a graph built anew for it, as the ffmpeg tool does.
int nextFilteredFrame(MediaSource& source, AVFrame* out, int64_t* slot) {
  VideoFilter& filter = source.filter;
  for (;;) {
    const int received = filter.graph ? receiveFromVideoFilter(filter, out) : AVERROR_EOF;
    if (received == 0) {
      *slot = slotOfFilteredFrame(source, *out);
      return 0;
    }
    if (received == AVERROR_EOF) {
      if (!filter.waiting || !filter.waiting->buf[0]) return -1;
      const int built = buildVideoFilter(
          filter,
          filterInputOf(*filter.waiting, source.timeline.time_base, source.timeline.frame_rate));
      if (built < 0) return failFilter(source, built);
      const int sent = sendToVideoFilter(filter, filter.waiting.get());
      if (sent < 0) return failFilter(source, sent);
      continue;
    }
    if (received != AVERROR(EAGAIN)) return failFilter(source, received);
    if (!decodeStampedFrame(source)) {
      const int ended = sendToVideoFilter(filter, nullptr);
      if (ended < 0) return failFilter(source, ended);
      continue;
    }
    if (!filterTakes(filter, *source.frame)) {
      av_frame_move_ref(filter.waiting.get(), source.frame);
      const int ended = sendToVideoFilter(filter, nullptr);
      if (ended < 0) return failFilter(source, ended);
      continue;
    }
    const int sent = sendToVideoFilter(filter, source.frame);
    if (sent < 0) return failFilter(source, sent);
  }
}

/// The next frame on the movie's time line into out, with the movie frame that its time falls
/// on: 0, or -1 at the end of the video or when the graph failed.
int nextTimedFrame(MediaSource& source, AVFrame* out, int64_t* slot) {
  if (usesVideoFilter(source.filter)) return nextFilteredFrame(source, out, slot);
  if (!decodeStampedFrame(source)) return -1;
  *slot = slotOfTime(source.timeline, source.frame->pts, source.timeline.time_base);
  av_frame_move_ref(out, source.frame);
  return 0;
}

/// Gives the held frame out in source.frame, for count movie frames.
void giveHeldFrame(MediaSource& source, int64_t count, int64_t* given) {
  av_frame_unref(source.frame);
  av_frame_move_ref(source.frame, source.selection.held.get());
  *given = count;
}

/// The end of the video: the held frame fills the movie frames up to its own, if any are left.
int giveLastFrame(MediaSource& source, int64_t* count) {
  FrameSelection& selection = source.selection;
  selection.ended = true;
  if (!selection.holding) return -1;
  selection.holding = false;
  const MovieFrameChoice last = chooseMovieFrames(selection, addTimestamps(selection.held_slot, 1));
  if (last.count == 0) {
    av_frame_unref(selection.held.get());
    return -1;
  }
  giveHeldFrame(source, last.count, count);
  return 0;
}

}  // namespace

int openVideoPicture(MediaSource& source, const std::string& user_graph, int filter_threads,
                     int* width, int* height) {
  VideoFilter& filter = source.filter;
  filter.upright = uprightFilters(streamDisplayMatrix(videoStream(source)));
  filter.description = user_graph;
  filter.threads = filter_threads;
  *width = source.decoder_context->width;
  *height = source.decoder_context->height;
  if (!usesVideoFilter(filter)) return 0;
  filter.waiting.reset(av_frame_alloc());
  if (!filter.waiting) return AVERROR(ENOMEM);
  const int built = buildVideoFilter(filter, decoderFilterInput(source));
  if (built < 0) return built;
  *width = videoFilterWidth(filter);
  *height = videoFilterHeight(filter);
  return 0;
}

void printVideoPictureFailure(const MediaSource& source, int code) {
  printFailure(tr(L"ビデオフィルタを設定できませんでした(%ls):%ls\n"),
               utf8ToWide(videoFilterFailureText(source.filter, code)).c_str(),
               utf8ToWide(describeVideoFilter(source.filter)).c_str());
}

bool startMovieFrames(MediaSource& source, int64_t first_wanted) {
  const AVFormatContext& format_context = *source.format_context;
  startVideoTimeline(source.timeline, videoFrameRateRational(source), videoStream(source).time_base,
                     timestampJumpsOf(format_context));
  source.selection = FrameSelection{};
  source.selection.first_wanted = first_wanted;
  source.selection.held.reset(av_frame_alloc());
  source.selection.incoming.reset(av_frame_alloc());
  source.filter_failure = 0;
  return source.selection.held && source.selection.incoming;
}

// Each frame's movie frames are known once the frame after it is known: the frame is held
// until then. At the end the last one fills the movie frames up to its own.
int receiveMovieFrame(MediaSource& source, int64_t* count) {
  FrameSelection& selection = source.selection;
  while (!selection.ended) {
    int64_t slot = 0;
    if (nextTimedFrame(source, selection.incoming.get(), &slot) != 0)
      return giveLastFrame(source, count);
    const MovieFrameChoice choice =
        selection.holding ? chooseMovieFrames(selection, slot) : MovieFrameChoice{};
    if (choice.count > 0) giveHeldFrame(source, choice.count, count);
    av_frame_unref(selection.held.get());
    av_frame_move_ref(selection.held.get(), selection.incoming.get());
    selection.held_slot = slot;
    selection.holding = true;
    if (choice.count > 0) return 0;
  }
  return -1;
}

void printMovieFrameFailure(const MediaSource& source) {
  if (source.filter_failure == 0) return;
  printFailure(tr(L"ビデオフィルタを適用できませんでした(%ls):%ls\n"),
               utf8ToWide(videoFilterFailureText(source.filter, source.filter_failure)).c_str(),
               utf8ToWide(describeVideoFilter(source.filter)).c_str());
}

int fetchMovieFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas,
                    int64_t* count) {
  if (source.picture_failed) return -1;
  if (receiveMovieFrame(source, count) != 0) {
    printMovieFrameFailure(source);
    return -1;
  }
  const FramePlacement placement =
      placeFrameOnCanvas(source.scaler, *source.frame, settings, canvas);
  printPlacementFailure(placement);
  source.picture_failed = placement.failure != PlacementFailure::None;
  return source.picture_failed ? -1 : 0;
}
