// What the command engine brings into the hidden page in a frame: tiles of the picture on
// screen, each from where it lay there, when that saves the Z80 more writing than the copy
// costs it.
//
// The page on screen holds the last picture shown, and in a pan or a hand-held shot most of
// the next picture is that picture moved by a few pixels. The page is cut into tiles of
// 32 × 32 bytes (the last row of tiles 20 lines high); for each tile a search finds where its
// picture lay on screen (the least difference of brightness within a few pixels; in screen 12
// across by multiples of 4 pixels only, so that the colour groups stay whole), and the tile's
// groups are judged as the encoder judges them: how much of the tile the Z80 would still have
// to write after the copy, against what it would write into the page as it is. The engine
// copies a byte about as fast as the Z80 writes one, beside it, so its time is a budget of its
// own: the tiles that save the most writing per engine T-state are taken while the copies
// end in time for the page flip.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/command_queue.h"
#include "encoder/frame_encoder.h"

constexpr int kCopyTileWidth = 32;
constexpr int kCopyTileHeight = 32;
constexpr int kCopyTileColumns = kScreenWidth / kCopyTileWidth;                         // 8
constexpr int kCopyTileRows = (kScreenHeight + kCopyTileHeight - 1) / kCopyTileHeight;  // 7

/// How many copies deep a group's bytes are: 0 when the Z80 wrote them (or they are the
/// picture of the frame they were shown in), else one more than the deepest group its copy
/// read, up to kDeepestCopyDepth.
constexpr uint8_t kFirstCopyDepth = 1;
constexpr uint8_t kDeepestCopyDepth = UINT8_MAX;

/// No command writes the group.
constexpr int16_t kNoCommand = -1;

/// What the plan makes of a group of the hidden page: no copy writes it, or a copy brings it
/// and it is whole as the copy leaves it, or the Z80 writes it after the copy.
enum class CopiedGroup : uint8_t { None, Whole, Open };

struct CopyPlanner {
  bool screen8 = false;
  /// Brightness of every byte of the frame's picture, of the page on screen and of the
  /// hidden page.
  std::vector<uint8_t> target_luma;
  std::vector<uint8_t> shown_luma;
  std::vector<uint8_t> hidden_luma;
  /// Per group of four bytes of the hidden page: the last command that writes it or reads it,
  /// or kNoCommand.
  std::vector<int16_t> command_of_group;
  /// Per group of the hidden page: what the frame's copies make of it.
  std::vector<CopiedGroup> copied_group;
};

/// What a frame's plan starts from.
struct CopyFrame {
  /// The hidden page's record, which the plan's copies are applied to.
  uint8_t* hidden = nullptr;
  /// The page on screen.
  const uint8_t* shown = nullptr;
  /// Per group of the hidden page and of the page on screen: how many copies deep its bytes
  /// are (copyIsWhole). The plan's copies are applied to hidden_depth too.
  uint8_t* hidden_depth = nullptr;
  const uint8_t* shown_depth = nullptr;
  int hidden_page = 1;
  PictureBuffer target;
  /// The canvas (256 × 212 × RGB) and the error of each of target's groups against it.
  const uint8_t* rgb = nullptr;
  const uint32_t* target_error = nullptr;
  /// T-states that the engine has until the page flip.
  double engine_time = 0.0;
  /// T-states that a command start takes the Z80 on the movie's machine, and that machine's
  /// VDP wait, which the engine's time depends on.
  int start_tstates = 0;
  int vdp_wait = kVdpWait;
};

/// A copied tile, with the groups that the Z80 writes after the copy, may end no farther from
/// the frame (the sum of its groups' errors) than the Z80's writing alone would leave it (the
/// groups that are not whole by /hq's rule written, the others as they are): a copy is there
/// to save the Z80's time, and what the viewer sees must not pay for it. The groups that the
/// copy leaves as they are are those that add the least error; the Z80 writes the others.
/// Copies of the last picture carry its grain, its flicker and its sub-pixel place, which were
/// the frame before's: with copies whole group by group (copyIsWhole) alone, a slow camera
/// move with sensor grain and flicker showed more pictures than /hq and came 0.2 dB less
/// close to the source in time. The bound is the frame's, not the last picture's, so copies
/// of copies keep as close as the first.
constexpr double copiedTileErrorBound(double hq_error) { return hq_error; }

void startCopyPlanner(CopyPlanner& planner, bool screen8);

/// Marks no group as written or read by a command, for a frame without copies.
void forgetCopies(CopyPlanner& planner);

/// Plans the frame's copies into queue (in address order, none started), marks the groups
/// they write in planner.command_of_group and planner.copied_group and applies them to
/// frame.hidden and frame.hidden_depth. A tile is copied only where the copy, with the groups
/// that the Z80 writes after it, leaves the tile about as close to the frame as the Z80's
/// writing alone would (copiedTileErrorBound).
void planFrameCopies(CopyPlanner& planner, const CopyFrame& frame, CommandQueue& queue);
