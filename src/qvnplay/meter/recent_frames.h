// The source frames of the last second or so, kept so that a picture that appears on the
// screen can be matched with the frame it comes closest to.
//
// A frame is kept as its whole 256 x 212 RGB canvas, with its due time; the meter keeps every
// frame as it is judged and forgets those too old to be matched again, so that what is kept
// grows with the frame rate and not with the movie's length.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "qvnplay/meter/picture_error.h"

struct RecentFrame {
  int64_t frame = 0;
  /// Due time in half T-states.
  int64_t due_half = 0;
  /// True when its picture area holds the same levels as the frame kept before it.
  bool same_as_previous = false;
  std::vector<uint8_t> rgb;
  /// Each colour summed over every whole block of 8 x 8 pixels of the picture area.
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

/// Forgets the frames due before before_half, all but the latest frame.
void forgetFramesBefore(RecentFrames& recent, int64_t before_half);

/// Of the kept frames due from from_half to to_half, the one closest to picture (a 256 x 212
/// RGB picture), the latest of equally close ones; when none is due then, the latest kept
/// frame due before from_half. known is a kept frame whose error is already measured, or
/// frame -1. The search goes from the latest frame back, passes over a frame whose block
/// sums already differ by more than the best error so far, and gives up on one once its
/// error passes it.
FrameMatch closestRecentFrame(RecentFrames& recent, const uint8_t* picture,
                              const PictureArea& area, int64_t from_half, int64_t to_half,
                              const FrameMatch& known);
