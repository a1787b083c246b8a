// The source frames of the last two seconds or so, kept so that a picture that appears on the
// screen can be matched with the frame it comes closest to among those due within a second
// of its flip, before or after it.
//
// A frame is kept as its whole 256 x 212 RGB canvas, with its due time; the meter keeps every
// frame as it is judged and forgets those too old to be matched again, so that what is kept
// grows with the frame rate and not with the movie's length.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "qvnplay/meter/picture_error.h"

/// The side of the blocks whose sums a kept frame holds, in pixels.
constexpr int kBlockSidePixels = 8;

struct RecentFrame {
  int64_t frame = 0;
  /// Due time in half T-states.
  int64_t due_half = 0;
  /// True when its picture area holds the same levels as the frame kept before it.
  bool same_as_previous = false;
  std::vector<uint8_t> rgb;
  /// Each colour summed over every whole block of 8 x 8 pixels of the picture area, block
  /// after block (red, green, blue) and row after row.
  std::vector<uint16_t> block_sums;
};

struct RecentFrames {
  /// Oldest first.
  std::deque<RecentFrame> frames;
  /// Forgotten frames, for the next frames to be kept in.
  std::vector<RecentFrame> spare;
  /// The block sums of the picture being matched.
  std::vector<uint16_t> picture_block_sums;
};

/// A source frame and the squared error of a picture against it over the picture area.
struct FrameMatch {
  int64_t frame = -1;
  uint64_t squared_error = UINT64_MAX;
};

/// Keeps frame (due at due_half) with a copy of its canvas, rgb.
void keepRecentFrame(RecentFrames& recent, int64_t frame, int64_t due_half, const uint8_t* rgb,
                     const PictureArea& area);

/// Forgets the frames due before before_half but the latest of them, so that the frame due
/// nearest to any moment from before_half on is still kept.
void forgetFramesBefore(RecentFrames& recent, int64_t before_half);

/// Of the kept frames due within reach_half of around_half (from around_half - reach_half to
/// around_half + reach_half), the one closest to picture (a 256 x 212 RGB picture). The
/// frames are taken from around_half outward, of two as near the earlier first, and a frame
/// takes the place of the closest so far only when it comes closer by more than 0.01 dB of
/// PSNR: of frames that the report cannot tell apart, as in a still stretch where they
/// differ by the source's noise alone, the picture is matched with the one due nearest to
/// around_half. When none is due within reach, the kept frame due nearest around_half.
/// known is a kept frame whose error is already measured, or frame -1. The search passes over
/// a frame that holds the same levels as its neighbour looked at, or whose block sums already
/// differ by more than the best error so far, and gives up on one once its error passes it.
FrameMatch closestRecentFrame(RecentFrames& recent, const uint8_t* picture,
                              const PictureArea& area, int64_t around_half, int64_t reach_half,
                              const FrameMatch& known);
