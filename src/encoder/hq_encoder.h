// The encoder of "/hq": within every frame's time, it writes the changes that remove the most
// visible error per T-state, and shows a page only when it is closer to the frame than the
// page on screen.
//
// It keeps what each of the two VRAM pages holds. The page being drawn holds what was drawn
// into it before plus what this frame writes; a group of four bytes left out now is written
// by a later frame, and the longer it waits the higher it comes. Frames are never rolled
// back: what a frame that is not shown has written stays in its page, and the next frame's
// code goes on from there.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/frame_encoder.h"
#include "encoder/movie_stream.h"
#include "media/canvas.h"
#include "picture/vram_image.h"

/// A frame's writes are planned in rounds: what the first plan leaves of the time is planned
/// again.
constexpr int kHqPlanRounds = 3;

struct HqEncoder {
  bool screen8 = false;
  /// What VRAM page 0 and page 1 hold, each with 4 zero spare bytes.
  std::vector<uint8_t> pages[2];
  /// Per group of four bytes and page: frames drawn into that page since the group was
  /// last written there.
  std::vector<uint16_t> waited[2];
  // Scratch of one frame, per group.
  std::vector<uint32_t> page_error;
  std::vector<float> priority;
  /// 0: not chosen, 1: chosen in this round of planning, 2: written.
  std::vector<uint8_t> chosen;
  /// The groups from first_group to before end_group hold every one worth writing.
  int first_group = 0;
  int end_group = 0;
  /// The due time of the last frame shown.
  double last_flip = 0.0;
  /// The prices (error removed per T-state) at which the last plans filled their time, per
  /// round of planning.
  double prices[kHqPlanRounds] = {};
  /// The groups worth writing in this round of planning, in address order, and what each
  /// is worth (by its place in that list).
  std::vector<int> candidates;
  std::vector<float> worth;
  /// By place in that list: the group does not follow the one before it.
  std::vector<uint8_t> after_gap;
  /// The groups of a plan, and how the plan reached each group.
  std::vector<uint8_t> plan;
  std::vector<uint8_t> trace;
  /// The page being drawn with the chosen groups of the target in it.
  std::vector<uint8_t> next;
};

/// Prepares the encoder for a movie whose first picture is in page 0 and whose page 1 is
/// zero.
void startHqEncoder(HqEncoder& encoder, bool screen8, ConstVramImage first_picture);

/// Writes into the hidden page (stream.page) what fits before frame_target of the way from
/// its contents to target, the picture of canvas. Returns true when there is time left to
/// show the page at frame_target and it is closer to the canvas than the page on screen (or
/// nearly as close, and no page has been shown for a third of a second; or the code of the
/// frames not shown fills half of frame_bytes): the caller then commits the frame.
/// Otherwise the frame is not shown, its code stays in frame_bytes and the next frame goes
/// on from there. target_error, when given, holds the error of every group of four bytes of
/// target against the canvas (made ahead with the picture); else the encoder judges them.
bool encodeHqFrame(HqEncoder& encoder, MovieStream& stream, const Canvas& canvas,
                   PictureBuffer target, double frame_target,
                   const uint32_t* target_error = nullptr);
