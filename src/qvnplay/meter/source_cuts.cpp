#include "qvnplay/meter/source_cuts.h"

#include <algorithm>
#include <cstddef>

namespace {

/// A block sum is 64 levels: its mean squared difference, over 64^2.
constexpr double kBlockSumSquare = 64.0 * 64.0;

/// The mean squared difference of the block sums of after's block (x, y) against before's
/// block (x - dx, y - dy), over the blocks that both have: as a picture moved by (dx, dy)
/// blocks from before to after.
double movedSquaredDifference(const std::vector<uint16_t>& before,
                              const std::vector<uint16_t>& after, int across, int down, int dx,
                              int dy) {
  int64_t sum = 0;
  int64_t count = 0;
  const int first_x = std::max(0, dx);
  const int end_x = std::min(across, across + dx);
  for (int y = std::max(0, dy); y < std::min(down, down + dy); ++y) {
    const size_t a = static_cast<size_t>(y * across + first_x) * 3;
    const size_t b = static_cast<size_t>((y - dy) * across + first_x - dx) * 3;
    const size_t levels = static_cast<size_t>(end_x - first_x) * 3;
    for (size_t i = 0; i < levels; ++i) {
      const int64_t d = after[a + i] - before[b + i];
      sum += d * d;
    }
    count += static_cast<int64_t>(levels);
  }
  return count > 0 ? static_cast<double>(sum) / static_cast<double>(count) / kBlockSumSquare : 0;
}

/// The variance of the block means, each colour about its own mean.
double blockMeansVariance(const std::vector<uint16_t>& sums) {
  if (sums.empty()) return 0.0;
  int64_t total[3] = {0, 0, 0};
  int64_t squares[3] = {0, 0, 0};
  for (size_t i = 0; i < sums.size(); ++i) {
    total[i % 3] += sums[i];
    squares[i % 3] += static_cast<int64_t>(sums[i]) * sums[i];
  }
  const double blocks = static_cast<double>(sums.size() / 3);
  double spread = 0.0;
  for (int c = 0; c < 3; ++c) {
    const auto t = static_cast<double>(total[c]);
    spread += static_cast<double>(squares[c]) - t * t / blocks;
  }
  return spread / static_cast<double>(sums.size()) / kBlockSumSquare;
}

/// The median change of the frames around frame j, without j and without frame 0, which
/// has no frame before it; the mean of the middle two of an even count. changes is room.
double neighboursMedianChange(const std::vector<FrameChange>& frames, size_t j,
                              std::vector<double>& changes) {
  const size_t first = j > kCutNeighbourFrames ? j - kCutNeighbourFrames : 1;
  const size_t last = std::min(frames.size() - 1, j + kCutNeighbourFrames);
  changes.clear();
  for (size_t k = first; k <= last; ++k)
    if (k != j) changes.push_back(frames[k].change);
  if (changes.empty()) return 0.0;
  std::sort(changes.begin(), changes.end());
  const size_t half = changes.size() / 2;
  return changes.size() % 2 ? changes[half] : (changes[half - 1] + changes[half]) / 2;
}

bool isCut(const std::vector<FrameChange>& frames, size_t j, std::vector<double>& room) {
  const double change = frames[j].change;
  return change >= kCutVisibleChange &&
         change >= (frames[j - 1].variance + frames[j].variance) / 2 &&
         change >= 2 * neighboursMedianChange(frames, j, room);
}

}  // namespace

FrameChange measureFrameChange(const std::vector<uint16_t>& before,
                               const std::vector<uint16_t>& after, int blocks_across) {
  FrameChange measured;
  measured.variance = blockMeansVariance(after);
  if (before.empty() || before.size() != after.size() || blocks_across <= 0) return measured;
  const int down = static_cast<int>(after.size() / 3) / blocks_across;
  // Each move leaves three quarters of the blocks or more to compare, across and down.
  const int reach_across = std::min(kCutMoveBlocks, blocks_across / 4);
  const int reach_down = std::min(kCutMoveBlocks, down / 4);
  measured.change = movedSquaredDifference(before, after, blocks_across, down, 0, 0);
  for (int dy = -reach_down; dy <= reach_down; ++dy)
    for (int dx = -reach_across; dx <= reach_across; ++dx)
      measured.change = std::min(
          measured.change, movedSquaredDifference(before, after, blocks_across, down, dx, dy));
  return measured;
}

std::vector<int64_t> findSourceCuts(const std::vector<FrameChange>& frames) {
  std::vector<int64_t> cuts;
  std::vector<double> room;
  for (size_t j = 1; j < frames.size(); ++j)
    if (isCut(frames, j, room)) cuts.push_back(static_cast<int64_t>(j));
  return cuts;
}
