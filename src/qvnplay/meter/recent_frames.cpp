#include "qvnplay/meter/recent_frames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace {

constexpr size_t kRgbPictureBytes = 256 * 212 * 3;
constexpr int kRgbRowBytes = 256 * 3;
constexpr int kBlockSide = kBlockSidePixels;
constexpr uint64_t kBlockPixels = kBlockSide * kBlockSide;

/// Each colour summed over every whole block of 8 x 8 pixels of the area, block rows after
/// one another. The rows of a block row are added level by level first, then the levels of
/// each block's columns.
void sumBlocks(const uint8_t* rgb, const PictureArea& area, std::vector<uint16_t>& sums) {
  const int blocks_across = area.width / kBlockSide;
  const int blocks_down = area.height / kBlockSide;
  const size_t row_sums = static_cast<size_t>(blocks_across) * 3;
  const size_t row_levels = row_sums * kBlockSide;
  sums.resize(row_sums * static_cast<size_t>(blocks_down));
  std::array<uint16_t, kRgbRowBytes> columns;
  for (int by = 0; by < blocks_down; ++by) {
    const uint8_t* first = rgb + (area.y + by * kBlockSide) * kRgbRowBytes + area.x * 3;
    std::copy(first, first + row_levels, columns.begin());
    for (int y = 1; y < kBlockSide; ++y) {
      const uint8_t* row = first + y * kRgbRowBytes;
      for (size_t i = 0; i < row_levels; ++i) columns[i] = static_cast<uint16_t>(columns[i] + row[i]);
    }
    uint16_t* out = sums.data() + row_sums * static_cast<size_t>(by);
    for (size_t b = 0; b < row_sums; ++b) {
      const size_t colour = b % 3;
      const size_t start = (b - colour) * kBlockSide + colour;
      uint16_t sum = 0;
      for (size_t x = 0; x < kBlockSide; ++x) sum = static_cast<uint16_t>(sum + columns[start + 3 * x]);
      out[b] = sum;
    }
  }
}

/// A lower bound of the squared error between two pictures, times 64, from their block
/// sums: over a block of n pixels the squared differences of a colour add up to at least
/// the square of the sum of the differences over n (Cauchy and Schwarz).
uint64_t scaledBlockBound(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  uint64_t bound = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int32_t d = a[i] - b[i];
    bound += static_cast<uint32_t>(d * d);  // below 2^28
  }
  return bound;
}

/// A farther frame takes the place of the closest so far only when its error is below this
/// share of the best, 10^-0.001: when it is closer by more than 0.01 dB of PSNR, the last
/// digit that the report gives.
constexpr double kCloserShare = 0.99770006;

/// Makes kept frame i the best when it comes closer by more than kCloserShare: the known one
/// as measured, any other one measured unless its block sums rule it out.
void tryFrame(const RecentFrames& recent, size_t i, const uint8_t* picture,
              const PictureArea& area, const FrameMatch& known, FrameMatch& best) {
  const RecentFrame& frame = recent.frames[i];
  const bool first = best.frame < 0;
  const double closer_than = kCloserShare * static_cast<double>(best.squared_error);
  uint64_t error = known.squared_error;
  if (frame.frame != known.frame) {
    if (!first && static_cast<double>(scaledBlockBound(recent.picture_block_sums,
                                                       frame.block_sums)) >=
                      closer_than * static_cast<double>(kBlockPixels))
      return;
    error = areaSquaredErrorWithin(picture, frame.rgb.data(), area,
                                   first ? UINT64_MAX : static_cast<uint64_t>(closer_than));
  }
  if (first || static_cast<double>(error) < closer_than) best = {frame.frame, error};
}

/// Distance in half T-states of the due time of kept frame i from around_half.
int64_t dueDistance(const RecentFrames& recent, size_t i, int64_t around_half) {
  const int64_t due = recent.frames[i].due_half;
  return due > around_half ? due - around_half : around_half - due;
}

}  // namespace

void keepRecentFrame(RecentFrames& recent, int64_t frame, int64_t due_half, const uint8_t* rgb,
                     const PictureArea& area) {
  RecentFrame kept;
  if (!recent.spare.empty()) {
    kept = std::move(recent.spare.back());
    recent.spare.pop_back();
  }
  kept.frame = frame;
  kept.due_half = due_half;
  kept.same_as_previous =
      !recent.frames.empty() && areaEqual(recent.frames.back().rgb.data(), rgb, area);
  kept.rgb.assign(rgb, rgb + kRgbPictureBytes);
  sumBlocks(rgb, area, kept.block_sums);
  recent.frames.push_back(std::move(kept));
}

void forgetFramesBefore(RecentFrames& recent, int64_t before_half) {
  while (recent.frames.size() > 1 && recent.frames[1].due_half < before_half) {
    recent.spare.push_back(std::move(recent.frames.front()));
    recent.frames.pop_front();
  }
}

FrameMatch closestRecentFrame(RecentFrames& recent, const uint8_t* picture,
                              const PictureArea& area, int64_t around_half, int64_t reach_half,
                              const FrameMatch& known) {
  sumBlocks(picture, area, recent.picture_block_sums);
  const auto& frames = recent.frames;
  // The frames looked at are those from just after `before` to just before `after`, a run
  // that grows by the nearer of the two frames at its ends. A frame that holds the same
  // levels as its neighbour in the run has the same error and lies farther out: it counts
  // for nothing.
  size_t after = static_cast<size_t>(
      std::upper_bound(frames.begin(), frames.end(), around_half,
                       [](int64_t half, const RecentFrame& f) { return half < f.due_half; }) -
      frames.begin());
  size_t before = after;  // one past the earlier end
  FrameMatch best;
  for (bool first = true;; first = false) {
    const bool earlier =
        before > 0 && dueDistance(recent, before - 1, around_half) <= reach_half;
    const bool later =
        after < frames.size() && dueDistance(recent, after, around_half) <= reach_half;
    if (!earlier && !later) break;
    size_t i = 0;
    bool same = false;
    if (earlier && (!later || dueDistance(recent, before - 1, around_half) <=
                                  dueDistance(recent, after, around_half))) {
      i = --before;
      same = !first && frames[i + 1].same_as_previous;
    } else {
      i = after++;
      same = !first && frames[i].same_as_previous;
    }
    if (!same) tryFrame(recent, i, picture, area, known, best);
  }
  if (best.frame >= 0 || frames.empty()) return best;
  // No frame is due within reach: the nearest one, before or after.
  const bool earlier = before > 0 && (after == frames.size() ||
                                      dueDistance(recent, before - 1, around_half) <=
                                          dueDistance(recent, after, around_half));
  tryFrame(recent, earlier ? before - 1 : after, picture, area, known, best);
  return best;
}
