#include "qvnplay/meter/picture_ssim.h"

#include <array>
#include <cstddef>

namespace {

constexpr int kRgbRowBytes = 256 * 3;
constexpr int kMaxWidth = 256;
constexpr int kWindowSide = 8;
constexpr int kWindowStep = 4;
constexpr int kMaxCells = kMaxWidth / kWindowStep;
constexpr uint32_t kRedWeight = 299;
constexpr uint32_t kGreenWeight = 587;
constexpr uint32_t kBlueWeight = 114;
/// The lumas are in thousandths of a level.
constexpr double kLumaScale = 1000.0;
constexpr double kPeakLevel = 255.0;
constexpr double kC1 = (0.01 * kPeakLevel) * (0.01 * kPeakLevel);
constexpr double kC2 = (0.03 * kPeakLevel) * (0.03 * kPeakLevel);

/// Sums over a block of pixels of the two lumas a and b, their squares and their product.
struct LumaSums {
  uint64_t a = 0;
  uint64_t b = 0;
  uint64_t aa = 0;
  uint64_t bb = 0;
  uint64_t ab = 0;
};

void addSums(LumaSums& to, const LumaSums& from) {
  to.a += from.a;
  to.b += from.b;
  to.aa += from.aa;
  to.bb += from.bb;
  to.ab += from.ab;
}

/// A side of the area cut into cells: windows of 8 pixels are two cells of 4 and step by
/// one cell; a side shorter than 8 is one cell, and one window, as long as itself.
struct SideCells {
  int cell = 0;
  int count = 0;
  int per_window = 0;
};

SideCells sideCells(int extent) {
  if (extent < kWindowSide) return {extent, 1, 1};
  return {kWindowStep, (extent - kWindowSide) / kWindowStep + 2, 2};
}

/// The sums of every column over a few rows, each kind in an array of its own so that the
/// loop runs over whole rows at once.
struct ColumnSums {
  std::array<uint64_t, kMaxWidth> a;
  std::array<uint64_t, kMaxWidth> b;
  std::array<uint64_t, kMaxWidth> aa;
  std::array<uint64_t, kMaxWidth> bb;
  std::array<uint64_t, kMaxWidth> ab;
};

using CellRow = std::array<LumaSums, kMaxCells>;

/// The sums of every cell of the cell row that starts at row y.
void sumCellRow(const AreaLuma& a, const AreaLuma& b, int y, const SideCells& across,
                int rows, ColumnSums& columns, CellRow& cells) {
  const size_t width = static_cast<size_t>(a.width);
  for (size_t x = 0; x < width; ++x) {
    const uint64_t va = a.levels[static_cast<size_t>(y) * width + x];
    const uint64_t vb = b.levels[static_cast<size_t>(y) * width + x];
    columns.a[x] = va;
    columns.b[x] = vb;
    columns.aa[x] = va * va;
    columns.bb[x] = vb * vb;
    columns.ab[x] = va * vb;
  }
  for (int row = y + 1; row < y + rows; ++row) {
    const uint32_t* la = a.levels.data() + static_cast<size_t>(row) * width;
    const uint32_t* lb = b.levels.data() + static_cast<size_t>(row) * width;
    for (size_t x = 0; x < width; ++x) {
      const uint64_t va = la[x];
      const uint64_t vb = lb[x];
      columns.a[x] += va;
      columns.b[x] += vb;
      columns.aa[x] += va * va;
      columns.bb[x] += vb * vb;
      columns.ab[x] += va * vb;
    }
  }
  for (int c = 0; c < across.count; ++c) {
    LumaSums sums;
    for (int x = c * across.cell; x < (c + 1) * across.cell; ++x) {
      const size_t i = static_cast<size_t>(x);
      addSums(sums, {columns.a[i], columns.b[i], columns.aa[i], columns.bb[i], columns.ab[i]});
    }
    cells[static_cast<size_t>(c)] = sums;
  }
}

/// The SSIM of one window of n pixels from its sums. The means, variances and covariance
/// share their denominators, which cancel; what is left are integers below 2^50, exact in a
/// double, and the constants.
double windowSsim(const LumaSums& s, int64_t n) {
  const double scale2 = kLumaScale * kLumaScale;
  const double n2 = static_cast<double>(n * n);
  const double a = static_cast<double>(s.a);
  const double b = static_cast<double>(s.b);
  const double luminance = (2.0 * a * b + kC1 * scale2 * n2) / (a * a + b * b + kC1 * scale2 * n2);
  if (n == 1) return luminance;  // no variance in one pixel
  const int64_t sa = static_cast<int64_t>(s.a);
  const int64_t sb = static_cast<int64_t>(s.b);
  const int64_t variance_a = n * static_cast<int64_t>(s.aa) - sa * sa;
  const int64_t variance_b = n * static_cast<int64_t>(s.bb) - sb * sb;
  const int64_t covariance = n * static_cast<int64_t>(s.ab) - sa * sb;
  const double c2 = kC2 * scale2 * static_cast<double>(n * (n - 1));
  return luminance * (2.0 * static_cast<double>(covariance) + c2) /
         (static_cast<double>(variance_a + variance_b) + c2);
}

}  // namespace

void computeAreaLuma(const uint8_t* rgb, const PictureArea& area, AreaLuma& luma) {
  luma.width = area.width;
  luma.height = area.height;
  luma.levels.resize(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
  uint32_t* out = luma.levels.data();
  for (int y = area.y; y < area.y + area.height; ++y) {
    const uint8_t* pixel = rgb + y * kRgbRowBytes + area.x * 3;
    for (int x = 0; x < area.width; ++x, pixel += 3)
      *out++ = kRedWeight * pixel[0] + kGreenWeight * pixel[1] + kBlueWeight * pixel[2];
  }
}

double lumaSsim(const AreaLuma& a, const AreaLuma& b) {
  const SideCells across = sideCells(a.width);
  const SideCells down = sideCells(a.height);
  const int windows_across = across.count - across.per_window + 1;
  const int windows_down = down.count - down.per_window + 1;
  const int64_t window_pixels =
      static_cast<int64_t>(across.cell) * across.per_window * down.cell * down.per_window;
  // The lower cell row of one row of windows is the upper cell row of the next.
  ColumnSums columns;
  std::array<CellRow, 2> cell_rows;
  sumCellRow(a, b, 0, across, down.cell, columns, cell_rows[0]);
  double sum = 0.0;
  for (int wy = 0; wy < windows_down; ++wy) {
    if (down.per_window == 2)
      sumCellRow(a, b, (wy + 1) * down.cell, across, down.cell, columns, cell_rows[(wy + 1) % 2]);
    for (int wx = 0; wx < windows_across; ++wx) {
      LumaSums window;
      for (int dy = 0; dy < down.per_window; ++dy)
        for (int dx = 0; dx < across.per_window; ++dx)
          addSums(window, cell_rows[static_cast<size_t>((wy + dy) % 2)][static_cast<size_t>(wx + dx)]);
      sum += windowSsim(window, window_pixels);
    }
  }
  return sum / (static_cast<double>(windows_across) * windows_down);
}
