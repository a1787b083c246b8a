// The cuts of a source video: the frames at which one shot ends and the next begins, found
// from the frames alone, from how far each frame can be told from the one before it.
//
// Two frames of one shot show the same things, moved: what the one holds the other holds
// too, somewhere near. Two frames on either side of a cut show different things. The frames
// are compared coarsely, by the means of their blocks of 8 x 8 pixels, as what is where in
// the picture; grain and fine detail average out. The later frame is compared with the
// earlier one moved by whole blocks, up to kCutMoveBlocks (24 pixels) each way, and the move
// that leaves the least mean squared difference counts: the change. Motion faster than that
// crosses the screen in a third of a second, where the eye no longer follows it. Three tests
// then tell a cut, each from the pictures alone:
//
// - A new picture. For two frames a and b the change is var a + var b - 2 cov(a, b) plus the
//   squared difference of their means, over the block means of each colour. For unrelated
//   pictures the covariance is near 0 and the change var a + var b or more; for frames of one
//   shot, once moved into place, the covariance is nearly as large as the variances and the
//   change a small part of them. The change counts as new when it is at least half the sum:
//   when the frames share half their variation or less (a correlation of 1/2 or below).
// - A jump. Motion faster than the moves, or a fade, can make every frame of a shot new in
//   that sense. A cut stands out of its shot: where the frames around it share more than half
//   their variation, a cut, which shares none, changes at least twice as much as they do. Its
//   change must be twice the median change of the kCutNeighbourFrames frames on each side
//   (fewer at the ends of the source), a median that passes over the jumps of up to three
//   other cuts or flashes among them.
// - A visible step. Between flat pictures (black, a title card) a change of a level or two,
//   compression noise, passes both tests. A cut must change the block means by 10 levels in
//   the root of the mean square at least, 4 % of their range: a step that one sees across a
//   whole picture, where the cuts of the footage that the bench uses differ by 50 to 130.
#pragma once

#include <cstdint>
#include <vector>

/// How one source frame changes from the frame before it, over the means of its blocks of
/// 8 x 8 pixels, per colour level of a block mean.
struct FrameChange {
  /// The least mean squared difference from the frame before, moved into place (0 for the
  /// first frame).
  double change = 0.0;
  /// The variance of the frame's block means about their mean, each colour about its own.
  double variance = 0.0;
};

/// The farthest move, in blocks of 8 pixels across and down, that a frame is compared at.
constexpr int kCutMoveBlocks = 3;
/// Neighbours on each side whose median change a cut must pass twice over.
constexpr int kCutNeighbourFrames = 4;
/// The smallest change of a cut, a mean squared difference (10 levels in its root).
constexpr double kCutVisibleChange = 100.0;

/// The change of a frame from the one before, from the sums of each colour over their blocks
/// of 8 x 8 pixels: blocks_across by blocks_down blocks of three sums (red, green, blue), row
/// by row. before is empty for the first frame.
FrameChange measureFrameChange(const std::vector<uint16_t>& before,
                               const std::vector<uint16_t>& after, int blocks_across);

/// The frames that begin a new shot, in order: frame j when it is new against frame j - 1,
/// jumps from its neighbours' change and is visibly different. Frame 0 is none.
std::vector<int64_t> findSourceCuts(const std::vector<FrameChange>& frames);
