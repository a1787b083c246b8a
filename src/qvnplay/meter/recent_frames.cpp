#include "qvnplay/meter/recent_frames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace {

constexpr size_t kRgbPictureBytes = 256 * 212 * 3;
constexpr int kRgbRowBytes = 256 * 3;
constexpr int kBlockSide = 8;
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
  while (recent.frames.size() > 1 && recent.frames.front().due_half < before_half) {
    recent.spare.push_back(std::move(recent.frames.front()));
    recent.frames.pop_front();
  }
}

FrameMatch closestRecentFrame(RecentFrames& recent, const uint8_t* picture,
                              const PictureArea& area, int64_t from_half, int64_t to_half,
                              const FrameMatch& known) {
  sumBlocks(picture, area, recent.picture_block_sums);
  FrameMatch best;
  // The frame after the one looked at, when its picture is the same: then so is the error,
  // and of two equally close frames the later one counts.
  bool next_same = false;
  bool any = false;
  for (auto it = recent.frames.rbegin(); it != recent.frames.rend(); ++it) {
    if (it->due_half > to_half) continue;
    if (any && it->due_half < from_half) break;
    const bool skip = any && next_same;
    any = true;
    next_same = it->same_as_previous;
    if (skip) continue;
    uint64_t error = known.squared_error;
    if (it->frame != known.frame) {
      // A frame that cannot come closer than the best is passed over (as one that ties:
      // the later frame counts).
      if (best.frame >= 0 && scaledBlockBound(recent.picture_block_sums, it->block_sums) >=
                                 best.squared_error * kBlockPixels)
        continue;
      error = areaSquaredErrorWithin(picture, it->rgb.data(), area, best.squared_error);
    }
    if (error < best.squared_error) best = {it->frame, error};
  }
  return best;
}
