// Which source frame each picture shows, and at which due time it may be flipped, for the
// encoders that look ahead ("/hq", "/blit").
//
// What the viewer sees is the screen against each source frame at that frame's due time: a
// picture stays on the screen from its flip to the next one, so it is judged against every
// frame due in that hold. A picture drawn from the frame due at its flip is right at the flip
// and then grows stale; drawn from the frame that lies closest to all the frames of its hold,
// it is as stale at the hold's start as at its end, which in steady motion is half as far at
// either end. So the plan gives a picture flipped at frame k's due time the frame of its shot
// that is closest to the frames from k to the end of the hold that it will likely have (the
// holds of the pictures before it), measured between the frames' reduced pictures. Its error
// against each of those frames is its own error plus that difference, and its own error grows
// with the frame's distance from what the hidden page holds: the more of the page there is to
// write, the less time is left to refine it. The encoder tells it (PictureCost) as the error
// that the picture would have once it is whole.
//
// A shot begins at a cut: a frame that lies far from the frame before it, farther than
// frames a few apart lie on either side (a cut between scenes, or any change that stands out
// from the motion around it). Its picture has to be written into the hidden page over a
// picture of the old shot; after a cut between scenes nearly the whole page, which takes many
// fields. Flipped as soon as it is whole after the cut, it comes late, and the frames of the
// new shot meanwhile show the old one. So once a flip of the old shot would leave too little
// time for the new shot's writing before the cut's due time, the old shot's picture on the
// screen is held and the new shot is written instead, to be flipped at the cut; unless the
// old shot's newer picture would gain more over the frames up to the cut than the late new
// shot would lose after it. No picture shows a frame of another shot than that of its flip,
// so no picture shows a change before it is due.
#pragma once

#include <cstdint>

#include "encoder/frame_window.h"
#include "vdp/video_field.h"

/// How far the plan looks ahead and behind: a second of frames, at least and at most these.
constexpr double kLookAheadSeconds = 1.0;
constexpr int kLeastLookAheadFrames = 8;
constexpr int kMostLookAheadFrames = 64;

struct PicturePlan {
  FrameWindow window;
  double frame_rate = 0.0;
  /// The video field that the movie is timed on.
  VideoField field = k60HzField;
  /// Frames kept ahead of the frame being encoded.
  int look_ahead = 0;
  /// The picture on the screen: the frame at whose due time it was flipped, the frame that it
  /// shows, and the first frame of that frame's shot.
  int64_t flip_frame = 0;
  int64_t shown_frame = 0;
  int64_t shown_shot = 0;
  /// The picture on the screen is the first of its shot (the one before it shows another).
  bool shown_opens_shot = true;
  /// The hold that the next picture will likely have, in frames: that of the last picture
  /// that followed one of its own shot.
  double hold_frames = 1.0;
  /// Per frame of the window's reduced ring: 0 not judged, 1 a cut, 2 not a cut.
  std::vector<uint8_t> cut_marks;
};

/// The cut that the plan sees ahead, and the time that writing its new shot's picture into
/// the page on the screen would take (T-states).
struct CutAhead {
  int64_t frame = -1;
  double writing_tstates = 0.0;
};

/// The error that a picture of a frame would have once it is drawn whole into the hidden page
/// (per colour level, squared, as frameDifference measures frames), for the plan to weigh
/// against how close the frame lies to those of the hold; null for none.
struct PictureCost {
  double (*error)(void* state, int64_t frame) = nullptr;
  void* state = nullptr;
};

/// What the plan says of the frame whose due time is being encoded.
struct PlannedPicture {
  /// A picture may be flipped at that due time; else the screen holds its picture.
  bool may_flip = true;
  /// The frame that the picture shows.
  int64_t frame = 0;
};

/// Prepares the plan for a movie at frame_rate on the field, with a window for the picture
/// step's result_bytes. False when its memory cannot be had.
bool startPicturePlan(PicturePlan& plan, double frame_rate, const VideoField& field,
                      size_t result_bytes);

/// Keeps the next frame of the movie (the first picture is frame 0).
void keepPlanFrame(PicturePlan& plan, const PipelineFrame& frame);

/// The first cut after frame `after` among the frames held, or -1.
int64_t nextCut(PicturePlan& plan, int64_t after);

/// The plan for a picture flipped at frame k's due time, with the cut ahead (frame -1 for
/// none).
PlannedPicture planPicture(PicturePlan& plan, int64_t k, const CutAhead& cut,
                           const PictureCost& cost = {});

/// A picture showing `frame` has been flipped at frame k's due time.
void notePictureShown(PicturePlan& plan, int64_t k, int64_t frame);
