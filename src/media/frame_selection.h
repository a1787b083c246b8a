// Which decoded frame each movie frame shows, picked as FFmpeg's fps filter picks them: the
// movie frame j shows the last frame whose time falls on movie frame j or before it. A frame
// therefore fills the movie frames from the first one not yet filled up to the one on which
// the frame after it falls (the last frame of the video, up to its own): none when the frame
// after it falls no later (it is skipped), several when the next frame falls further on (it
// is repeated). Frames that come one per movie frame fill one each, in their order.
#pragma once

#include <cstdint>

#include "media/ffmpeg_handles.h"

struct FrameSelection {
  /// The first movie frame not yet filled.
  int64_t next_movie_frame = 0;
  /// Movie frames before this one are not wanted (the start frame).
  int64_t first_wanted = 0;
  /// The last frame taken from the decoder, whose movie frames are known once the frame after
  /// it is; its movie frame, and the frame after it while it is being taken. Allocated when
  /// the video's frames start.
  FramePtr held;
  bool holding = false;
  int64_t held_slot = 0;
  FramePtr incoming;
  /// The video has no further frame.
  bool ended = false;
};

/// The wanted movie frames that a frame fills: count of them from first on.
struct MovieFrameChoice {
  int64_t first = 0;
  int64_t count = 0;
};

/// The movie frames of the held frame, when the frame after it falls on movie frame
/// next_slot; the frames before it are then filled.
MovieFrameChoice chooseMovieFrames(FrameSelection& selection, int64_t next_slot);
