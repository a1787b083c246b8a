#include "picture/yjk_table.h"

#include <gtest/gtest.h>

namespace {

constexpr int kItself = -1;

/// Y values first_y to last_y give `gives`, or their own Y when gives is kItself.
struct Span {
  int first_y;
  int last_y;
  int gives;
};

struct Case {
  int j;
  int k;
  Span spans[3];
  int span_count;
};

const Case kCases[] = {
    {0, 0, {{0, 31, kItself}}, 1},
    // Y 9-14 all show red 31, green 31, blue 0.
    {23, 23, {{0, 8, kItself}, {9, 14, 8}, {15, 31, kItself}}, 3},
    {31, 31, {{0, 19, 0}, {20, 31, kItself}}, 2},
    // Y 7-31 all show red 0, green 0, blue 31.
    {-32, -32, {{0, 6, kItself}, {7, 31, 6}}, 2},
    {-32, 31, {{0, 19, kItself}, {20, 31, 19}}, 2},
    {31, -32, {{0, 6, 0}, {7, 31, kItself}}, 2},
    {3, 3, {{0, 28, kItself}, {29, 31, 28}}, 2},
};

TEST(YjkTableTest, RowsGiveTheSmallestYOfTheSameColour) {
  buildYjkTable();
  const uint8_t* table = yjkTable();
  for (const Case& c : kCases) {
    for (int s = 0; s < c.span_count; ++s) {
      const Span& span = c.spans[s];
      for (int y = span.first_y; y <= span.last_y; ++y) {
        SCOPED_TRACE(testing::Message() << "J " << c.j << " K " << c.k << " Y " << y);
        EXPECT_EQ(table[yjkTableIndex(y, c.j, c.k)], span.gives == kItself ? y : span.gives);
      }
    }
  }
}

TEST(YjkTableTest, WholeTableMapsOnlyDownwards) {
  buildYjkTable();
  const uint8_t* table = yjkTable();
  int differing = 0;
  for (int y = 0; y < 32; ++y) {
    for (int j = -32; j <= 31; ++j) {
      for (int k = -32; k <= 31; ++k) {
        const int entry = table[yjkTableIndex(y, j, k)];
        ASSERT_LE(entry, y) << "J " << j << " K " << k;
        if (entry != y) ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 8128);
}

/// The colour that the chip shows for Y with chroma J, K: each level clamped to 0-31, blue's
/// division truncated toward zero.
int shownColour(int y, int j, int k) {
  auto clamp = [](int level) { return level < 0 ? 0 : level > 31 ? 31 : level; };
  return clamp(y + j) << 10 | clamp(y + k) << 5 | clamp((5 * y - 2 * j - k) / 4);
}

TEST(YjkTableTest, EveryEntryIsTheSmallestYOfItsColour) {
  // Searched directly for every entry, without a map of first Y values.
  buildYjkTable();
  const uint8_t* table = yjkTable();
  for (int y = 0; y < 32; ++y) {
    for (int j = -32; j <= 31; ++j) {
      for (int k = -32; k <= 31; ++k) {
        int smallest = 0;
        while (shownColour(smallest, j, k) != shownColour(y, j, k)) ++smallest;
        ASSERT_EQ(table[yjkTableIndex(y, j, k)], smallest) << "Y " << y << " J " << j << " K " << k;
      }
    }
  }
}

}  // namespace
