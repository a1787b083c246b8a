#include "picture/hq_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "picture/colour_error.h"
#include "picture/group_lanes.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/yjk_table.h"

// Camera grain and compression noise change every pixel a little in every frame. The screen
// cannot follow all of it in time, and a page that shows a still picture without the grain
// is closer to every frame than one that shows the grain of one frame. Motion moves a
// component farther than grain does, and then the average gives way at once.
//
// Still parts of a picture come out of the averages the same from frame to frame; their
// groups keep the bytes they were given the frame before instead of being converted again.
// The groups that changed are gathered into batches, so that the conversion takes them eight
// at a time where the processor has AVX2.
//
// The averages of eight groups are also taken at once there, with the float operations of the
// code for one group in the same order for every component (each group's sum of steps too),
// so that they come out the same to the bit.

namespace {

/// Largest step of a component (8-bit) that counts as grain.
constexpr float kGrainStep = 24.0f;
/// A group of four pixels whose components all step the same way by this much on average
/// (a fade, a change of light) moves: its average gives way at once, though every step is
/// less than grain.
constexpr float kCoherentStep = 8.0f;
/// Share of the new value that the average takes in.
constexpr float kAverageWeight = 0.5f;
constexpr int kGroupPixels = kColourGroupPixels;
constexpr int kGroupCanvasBytes = kGroupPixels * kCanvasPixelBytes;
constexpr int kGroupsPerRow = kScreenWidth / kGroupPixels;
static_assert(kGroupsPerRow == 64, "a row's groups are the bits of a 64-bit mask");
constexpr uint64_t kWholeRow = ~uint64_t{0};

/// Takes the canvas row into the averages and draws the smoothed row from them. Returns the
/// groups (bit g for group g of the row) whose smoothed bytes differ from those they had.
uint64_t smoothRowPortable(float* average, const uint8_t* canvas, uint8_t* smoothed) {
  uint64_t changed = 0;
  for (int g = 0; g < kGroupsPerRow; ++g) {
    const int at = g * kGroupCanvasBytes;
    float steps = 0.0f;
    for (int i = at; i < at + kGroupCanvasBytes; ++i) steps += canvas[i] - average[i];
    const bool moves = std::fabs(steps) > kCoherentStep * kGroupCanvasBytes;
    bool differs = false;
    for (int i = at; i < at + kGroupCanvasBytes; ++i) {
      const float value = canvas[i];
      const float step = value - average[i];
      average[i] = !moves && std::fabs(step) < kGrainStep ? average[i] + kAverageWeight * step
                                                          : value;
      const uint8_t drawn = static_cast<uint8_t>(average[i] + 0.5f);
      differs |= drawn != smoothed[i];
      smoothed[i] = drawn;
    }
    if (differs) changed |= uint64_t{1} << g;
  }
  return changed;
}

#ifdef QVN_GROUP_LANES
using group_lanes::kLaneGroups;

/// The floats at `at` and 48 further, in the two halves of a register: four components of
/// one of groups 0-3 and the same four of the group four on.
QVN_AVX2 inline __m256 loadFloatHalves(const float* at) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at)), _mm_loadu_ps(at + 48),
                              1);
}

QVN_AVX2 inline void storeFloatHalves(float* at, __m256 v) {
  _mm_storeu_ps(at, _mm256_castps256_ps128(v));
  _mm_storeu_ps(at + 48, _mm256_extractf128_ps(v, 1));
}

QVN_AVX2 inline void storeHalves(uint8_t* at, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 48), _mm256_extracti128_si256(v, 1));
}

/// The four rows of a 4 x 4 block of floats (in each half) as its columns.
QVN_AVX2 inline void transpose4(const __m256 rows[4], __m256 columns[4]) {
  const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]);
  const __m256 low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
  const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]);
  const __m256 high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
  columns[0] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0));
  columns[1] = _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2));
  columns[2] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0));
  columns[3] = _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2));
}

/// Per group (lanes 0-3 of each half) the sum of its twelve steps in the order of its bytes,
/// as smoothRowPortable adds them. Register k holds bytes 4k to 4k + 3 of the four groups'
/// 48, so register 3g + c holds bytes 4c to 4c + 3 of group g.
QVN_AVX2 inline __m256 groupSteps(const __m256 steps[kGroupCanvasBytes]) {
  __m256 sum = _mm256_setzero_ps();
  for (int c = 0; c < 3; ++c) {
    const __m256 rows[4] = {steps[c], steps[3 + c], steps[6 + c], steps[9 + c]};
    __m256 columns[4];
    transpose4(rows, columns);
    for (const __m256 column : columns) sum = _mm256_add_ps(sum, column);
  }
  return sum;
}

/// Which of the eight groups (bit g) the bytes of `equal` (a bit per byte, as the three
/// 32-bit masks of the halves' 16-byte pieces give them) do not all match.
inline unsigned differingGroups(const uint32_t equal[3]) {
  uint64_t halves[2] = {0, 0};
  for (int piece = 0; piece < 3; ++piece) {
    halves[0] |= uint64_t{equal[piece] & 0xFFFF} << (16 * piece);
    halves[1] |= uint64_t{equal[piece] >> 16} << (16 * piece);
  }
  constexpr uint64_t kGroupBits = (1u << kGroupCanvasBytes) - 1;
  unsigned differing = 0;
  for (int g = 0; g < kLaneGroups; ++g) {
    const uint64_t bits = halves[g / 4] >> (kGroupCanvasBytes * (g % 4)) & kGroupBits;
    if (bits != kGroupBits) differing |= 1u << g;
  }
  return differing;
}

/// smoothRowPortable for eight groups: 96 canvas bytes, their averages and smoothed bytes.
QVN_AVX2 unsigned smoothLaneGroups(float* average, const uint8_t* canvas, uint8_t* smoothed) {
  // Bytes 4q to 4q + 3 of a 16-byte piece, one to a 32-bit lane.
  const __m256i spread[4] = {
      _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 0, -1, -1,
                       -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1),
      _mm256_setr_epi8(4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1, 4, -1, -1,
                       -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1),
      _mm256_setr_epi8(8, -1, -1, -1, 9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1, 8, -1, -1,
                       -1, 9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1),
      _mm256_setr_epi8(12, -1, -1, -1, 13, -1, -1, -1, 14, -1, -1, -1, 15, -1, -1, -1, 12, -1,
                       -1, -1, 13, -1, -1, -1, 14, -1, -1, -1, 15, -1, -1, -1)};
  __m256 values[kGroupCanvasBytes];
  __m256 averages[kGroupCanvasBytes];
  __m256 steps[kGroupCanvasBytes];
  for (int piece = 0; piece < 3; ++piece) {
    const __m256i bytes = group_lanes::loadHalves(canvas + 16 * piece);
    for (int q = 0; q < 4; ++q) {
      const int k = 4 * piece + q;
      values[k] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, spread[q]));
      averages[k] = loadFloatHalves(average + 4 * k);
      steps[k] = _mm256_sub_ps(values[k], averages[k]);
    }
  }
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 moves =
      _mm256_cmp_ps(_mm256_and_ps(groupSteps(steps), magnitude),
                    _mm256_set1_ps(kCoherentStep * kGroupCanvasBytes), _CMP_GT_OQ);
  __m256i drawn[kGroupCanvasBytes];
  for (int k = 0; k < kGroupCanvasBytes; ++k) {
    // Register k holds bytes of group k / 3 (of each half).
    const __m256 group_moves = _mm256_permutevar_ps(moves, _mm256_set1_epi32(k / 3));
    const __m256 grain = _mm256_cmp_ps(_mm256_and_ps(steps[k], magnitude),
                                       _mm256_set1_ps(kGrainStep), _CMP_LT_OQ);
    const __m256 averaged = _mm256_add_ps(
        averages[k], _mm256_mul_ps(_mm256_set1_ps(kAverageWeight), steps[k]));
    const __m256 next = _mm256_blendv_ps(values[k], averaged, _mm256_andnot_ps(group_moves, grain));
    storeFloatHalves(average + 4 * k, next);
    drawn[k] = _mm256_cvttps_epi32(_mm256_add_ps(next, _mm256_set1_ps(0.5f)));
  }
  uint32_t equal[3];
  for (int piece = 0; piece < 3; ++piece) {
    const __m256i words = _mm256_packus_epi16(
        _mm256_packs_epi32(drawn[4 * piece], drawn[4 * piece + 1]),
        _mm256_packs_epi32(drawn[4 * piece + 2], drawn[4 * piece + 3]));
    uint8_t* at = smoothed + 16 * piece;
    equal[piece] = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(words, group_lanes::loadHalves(at))));
    storeHalves(at, words);
  }
  return differingGroups(equal);
}

QVN_AVX2 uint64_t smoothRowLanes(float* average, const uint8_t* canvas, uint8_t* smoothed) {
  uint64_t changed = 0;
  for (int g = 0; g < kGroupsPerRow; g += kLaneGroups) {
    const int at = g * kGroupCanvasBytes;
    changed |= uint64_t{smoothLaneGroups(average + at, canvas + at, smoothed + at)} << g;
  }
  return changed;
}
#endif

/// smoothRowPortable, or its eight groups at a time where fast and the processor can.
uint64_t smoothRow(bool fast, float* average, const uint8_t* canvas, uint8_t* smoothed) {
#ifdef QVN_GROUP_LANES
  if (fast && group_lanes::haveAvx2()) return smoothRowLanes(average, canvas, smoothed);
#else
  (void)fast;
#endif
  return smoothRowPortable(average, canvas, smoothed);
}

/// The groups whose smoothed bytes changed, gathered from the rows for their conversion.
constexpr int kBatchGroups = 128;
struct ChangedGroups {
  uint8_t rgb[kBatchGroups * kGroupCanvasBytes] = {};
  uint8_t picture[kBatchGroups * kGroupPixels] = {};
  int group[kBatchGroups] = {};
  int count = 0;
};

/// Converts the batch (fast: eight groups at a time, where the processor can; the batch is
/// then filled up to a multiple of eight with what it held before) and puts each group's
/// bytes into the picture.
void convertBatch(ChangedGroups& batch, bool screen8, bool fast, uint8_t* picture) {
  if (fast) {
    const int count = (batch.count + 7) / 8 * 8;
    if (screen8) {
      convertHqScreen8Groups(batch.rgb, count, batch.picture);
    } else {
      convertHqScreen12Groups(batch.rgb, count, batch.picture);
    }
  } else if (screen8) {
    convertHqScreen8Pixels(batch.rgb, batch.count * kGroupPixels, batch.picture);
  } else {
    convertHqScreen12GroupsPortable(batch.rgb, batch.count, batch.picture);
  }
  for (int i = 0; i < batch.count; ++i) {
    std::memcpy(picture + batch.group[i] * kGroupPixels, batch.picture + i * kGroupPixels,
                kGroupPixels);
  }
  batch.count = 0;
}

void convertRows(HqPictureFilter& filter, const Canvas& canvas, bool screen8, bool fast,
                 VramImage out, int first_row, int end_row) {
  float* average = filter.average.data();
  uint8_t* smoothed = filter.smoothed->bytes.data();
  uint8_t* picture = filter.previous_picture.data();
  ChangedGroups batch;
  for (int row = first_row; row < end_row; ++row) {
    const int at = row * kCanvasRowBytes;
    const bool primed = filter.primed_rows[row] != 0;
    // A row's first frame is its own average.
    if (!primed) {
      std::copy(canvas.bytes.begin() + at, canvas.bytes.begin() + at + kCanvasRowBytes,
                average + at);
    }
    uint64_t changed = smoothRow(fast, average + at, canvas.bytes.data() + at, smoothed + at);
    if (!primed) changed = kWholeRow;
    for (int g = 0; g < kGroupsPerRow; ++g) {
      if ((changed >> g & 1) == 0) continue;
      std::memcpy(batch.rgb + batch.count * kGroupCanvasBytes,
                  smoothed + at + g * kGroupCanvasBytes, kGroupCanvasBytes);
      batch.group[batch.count++] = row * kGroupsPerRow + g;
      if (batch.count == kBatchGroups) convertBatch(batch, screen8, fast, picture);
    }
  }
  convertBatch(batch, screen8, fast, picture);
  const int first = first_row * kScreenWidth;
  std::memcpy(out.data() + first, picture + first,
              static_cast<size_t>((end_row - first_row) * kScreenWidth));
  std::fill(filter.primed_rows.begin() + first_row, filter.primed_rows.begin() + end_row, 1);
}

}  // namespace

void convertHqRows(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out,
                   int first_row, int end_row) {
  convertRows(filter, canvas, screen8, true, out, first_row, end_row);
}

void convertHqRowsPortable(HqPictureFilter& filter, const Canvas& canvas, bool screen8,
                           VramImage out, int first_row, int end_row) {
  convertRows(filter, canvas, screen8, false, out, first_row, end_row);
}

void measureHqRows(const Canvas& canvas, bool screen8, ConstVramImage picture, int first_row,
                   int end_row, uint32_t* errors) {
  const int first = first_row * kGroupsPerRow;
  groupErrors(screen8, picture.data() + first * kGroupPixels,
              canvas.bytes.data() + first * kGroupCanvasBytes,
              (end_row - first_row) * kGroupsPerRow, errors + first);
}

void startHqPictureFilter(HqPictureFilter& filter) {
  filter.average.assign(kCanvasBytes, 0.0f);
  filter.smoothed = std::make_unique<Canvas>();
  filter.previous_picture.assign(kVramImageBytes, 0);
  filter.primed_rows.assign(kScreenHeight, 0);
}

void convertHqPicture(HqPictureFilter& filter, const Canvas& canvas, bool screen8, VramImage out) {
  if (filter.average.empty()) startHqPictureFilter(filter);
  // The whole picture on this thread: the frame pipeline splits the rows over band threads of
  // its own (convertHqRows), and this is the way that needs no thread at all, also when the
  // pipeline could not have its threads.
  convertHqRows(filter, canvas, screen8, out, 0, kScreenHeight);
}
