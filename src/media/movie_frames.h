// The movie's frames from the video source. Each decoded frame gets its time on the movie's
// time line (video_timeline.h), goes through the filter graph that the picture needs before
// the fit (the turn of the stream's display matrix and the job's "/vf"; video_filter.h), and
// fills the movie frames that FFmpeg's fps filter would give it (frame_selection.h): none,
// one, or several in a row. Without a display matrix and a "/vf" no graph is built.
#pragma once

#include <cstdint>
#include <string>

#include "media/canvas.h"
#include "media/media_source.h"
#include "setup/settings.h"

/// Sets up the graph that the picture needs (the turn that the stream's display matrix asks
/// for, then user_graph, in libavfilter's syntax; none when both are empty) for frames as the
/// decoder describes them, with filter_threads threads (1, or 0 for the machine's), and gives
/// the size of the picture that the fit sees: the graph's output, or the decoder's. Returns 0,
/// or the negative FFmpeg error code of a graph that cannot be built (printed by
/// printVideoPictureFailure).
int openVideoPicture(MediaSource& source, const std::string& user_graph, int filter_threads,
                     int* width, int* height);

/// The message of a graph that could not be built.
void printVideoPictureFailure(const MediaSource& source, int code);

/// Starts the movie's frames at the stream's frame rate; the movie frames before first_wanted
/// are passed over. False when the frames for it cannot be allocated.
bool startMovieFrames(MediaSource& source, int64_t first_wanted);

/// The next decoded frame that the movie shows, into source.frame (released at the next
/// call), and how many movie frames in a row show it (1 or more). Returns 0, or -1 when the
/// video has no further frame: at its end, or when the graph failed on a frame
/// (source.filter_failure, printed by printMovieFrameFailure).
int receiveMovieFrame(MediaSource& source, int64_t* count);

/// The message of a graph that failed on a frame; nothing when it did not.
void printMovieFrameFailure(const MediaSource& source);

/// receiveMovieFrame, then the frame scaled onto the canvas as fetchVideoFrame places it.
/// Prints the messages of a failed graph or placement, after which the video has ended.
int fetchMovieFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas,
                    int64_t* count);
