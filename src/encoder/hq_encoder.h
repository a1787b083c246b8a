// The encoder of "/hq": it shows only whole pictures, each as soon as it fits, in the closest
// colours.
//
// It keeps what each of the two VRAM pages holds. Every frame is drawn into the hidden page
// from what that page held at the last flip, with all the time since then, as the default
// encoder does: a page is whole for its frame when every group of four bytes lies no farther
// from the frame than its colours allow, so the groups that are not are written first, in
// address order. When they do not fit, the frame is not shown and its code is dropped (the
// stream goes back to the last flip), and the next frame tries again with more time: the
// screen keeps the last whole picture. The time left over goes to the changes that remove the
// most visible error per T-state; the page is shown when it is closer to the frame than the
// page on screen.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/command_queue.h"
#include "encoder/copy_plan.h"
#include "encoder/frame_encoder.h"
#include "encoder/movie_stream.h"
#include "media/canvas.h"
#include "picture/vram_image.h"

/// What a byte and a write address cost when the writes are planned, on average, where the
/// VDP ports wait as movies are charged by default: the items' own T-states (an OUTI, two
/// control writes), the audio samples (20 of every 228 T-states) and the sector tails (about
/// 170 T-states per 508 bytes of items).
constexpr double kPlannedByteTStates = 22.0;
constexpr double kPlannedAddressTStates = 49.0;

/// The same costs on a machine whose VDP ports take vdp_wait wait states: the VDP writes'
/// share of each grows or shrinks with the wait, to whole T-states.
struct PlannedWriteCosts {
  double byte_tstates = kPlannedByteTStates;
  double address_tstates = kPlannedAddressTStates;
};
PlannedWriteCosts plannedWriteCosts(int vdp_wait);

/// A frame's writes are planned in rounds: what the first plan leaves of the time is planned
/// again.
constexpr int kHqPlanRounds = 2;

struct HqEncoder {
  bool screen8 = false;
  /// What writes cost on the machine that the movie is timed for.
  PlannedWriteCosts costs;
  /// What VRAM page 0 and page 1 hold, each with 4 zero spare bytes.
  std::vector<uint8_t> pages[2];
  /// Per group of four bytes and page: frames drawn into that page since the group was
  /// last written there.
  std::vector<uint16_t> waited[2];
  // Scratch of one frame, per group.
  std::vector<uint32_t> page_error;
  std::vector<uint32_t> shown_error;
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
  /// What the hidden page held at the last flip: every frame is drawn from there.
  std::vector<uint8_t> hidden_base;
  /// "/blit": per page and group, how many copies deep its bytes are (copyIsWhole), and the
  /// hidden page's at the last flip.
  std::vector<uint8_t> copy_depth[2];
  std::vector<uint8_t> hidden_depth_base;
  /// Per group: the hidden page is not whole there for the frame being encoded.
  std::vector<uint8_t> frame_open;
  /// The same for a page and a picture that the writing time is asked for.
  std::vector<uint8_t> open_scratch;
  /// "/blit": the command engine copies tiles of the picture on screen into the hidden page
  /// first, and the Z80 writes what they do not bring.
  bool blit = false;
  CopyPlanner copies;
  /// The frame's commands.
  CommandQueue commands;
};

/// A group of the page is whole for a frame when its error against the frame is at most
/// kWholeErrorShare times that of the frame's own picture plus kWholeErrorFloor, about what
/// the default colour conversion shows in a group (a mean squared error of 75 per colour
/// level, 29.5 dB): grain and changes below the colours' own error are left out.
constexpr uint32_t kWholeErrorShare = 2;
constexpr uint32_t kWholeErrorFloor = 900;

/// True when a group whose error against the frame is page_error is whole for it, the
/// frame's own picture having target_error there.
constexpr bool groupIsWhole(uint32_t page_error, uint32_t target_error) {
  return page_error <= kWholeErrorShare * target_error + kWholeErrorFloor;
}

/// A group that a copy brought is whole by a closer rule: the copy is the last picture moved
/// by whole pixels, and its errors, each just within the rule of the picture it came from,
/// would add up over the copies of copies.
constexpr uint32_t kCopiedWholeShare = 1;
constexpr uint32_t kCopiedWholeFloor = 450;

constexpr bool copiedGroupIsWhole(uint32_t page_error, uint32_t target_error) {
  return page_error <= kCopiedWholeShare * target_error + kCopiedWholeFloor;
}

/// Whether a group that a copy brought, depth copies deep (copy_plan.h), is whole. A copy of
/// a group that the Z80 wrote carries that group's error once, moved by whole pixels: it is
/// whole by the rule midway between /hq's and the closer one (with /hq's rule itself the
/// worst pictures of the slowly moving hand fell by 0.6 to 0.9 dB). A copy of a copy would
/// add the errors of both and is judged by the closer rule.
constexpr bool copyIsWhole(uint32_t page_error, uint32_t target_error, uint8_t depth) {
  const uint32_t closer = kCopiedWholeShare * target_error + kCopiedWholeFloor;
  if (depth > kFirstCopyDepth) return page_error <= closer;
  const uint32_t hq = kWholeErrorShare * target_error + kWholeErrorFloor;
  return 2 * page_error <= hq + closer;
}

/// What the look-ahead tells of the picture being drawn: the hold that it will likely have
/// (frames), and how much closer than the picture on the screen it lies to the frame due at
/// its flip by the frames' difference alone (summed over the groups, as the errors are).
struct PictureOutlook {
  double hold_frames = 1.0;
  double fresher_error = 0.0;
};

/// "/blit": a picture that copies is shown sooner than the Z80 alone would make it, and less
/// refined. Shown at its frame's due time, it removes fresher_error of the screen's staleness
/// there; held back, the Z80's writing could refine it, at best down to the frame's own error
/// (own_error), for the rest of its hold. It is shown when the first is the larger.
constexpr bool copiedPictureIsWorthShowing(const PictureOutlook& outlook, double drawn_error,
                                           double own_error) {
  return outlook.fresher_error >= (outlook.hold_frames - 1.0) * (drawn_error - own_error);
}

/// Prepares the encoder for a movie whose first picture is in page 0 and whose page 1 is
/// zero, timed for a machine whose VDP ports take vdp_wait; with blit, frames may copy with
/// the command engine.
void startHqEncoder(HqEncoder& encoder, bool screen8, ConstVramImage first_picture,
                    bool blit = false, int vdp_wait = kVdpWait);

/// What making a page whole for target, the picture of canvas, takes and leaves: the Z80
/// writes every group in which it is not, in address order (T-states at the planned costs),
/// and the page's error against the canvas is then target's in those groups and its own in
/// the others (summed over the groups).
struct WholePage {
  double writing_tstates = 0.0;
  double error = 0.0;
};
WholePage measureWholePage(HqEncoder& encoder, const uint8_t* page, const Canvas& canvas,
                           PictureBuffer target, const uint32_t* target_error);

/// Draws target, the picture of canvas, into the hidden page (stream.page) from what that
/// page held at the last flip; the stream must be at the last flip too. Returns true when
/// the page is whole for the canvas before frame_target with time left to show it, and it is
/// closer to the canvas than the page on screen (or nearly as close, and no page has been
/// shown for 20 fields): the caller then commits the frame. Otherwise the caller
/// drops the frame's code (dropFrame) and the next frame starts again from the last flip.
/// target_error, when given, holds the error of every group of four bytes of target against
/// the canvas (made ahead with the picture); else the encoder judges them. With outlook, a
/// "/blit" picture that copies is shown only when it is worth it (copiedPictureIsWorthShowing).
bool encodeHqFrame(HqEncoder& encoder, MovieStream& stream, const Canvas& canvas,
                   PictureBuffer target, double frame_target,
                   const uint32_t* target_error = nullptr,
                   const PictureOutlook* outlook = nullptr);
