#include "picture/colour_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "picture/canvas_kinds.h"
#include "qvnplay/machine/v9958.h"
#include "qvnplay/output/screen_render.h"

namespace {

// The error of a picture as the player's own renderer shows it: an independent decoding of
// the screen bytes, summed over the pixels of group g.
uint32_t renderedError(const std::vector<uint8_t>& rgb_shown, const std::vector<uint8_t>& canvas,
                       int g) {
  uint32_t error = 0;
  for (int i = 0; i < 12; ++i) {
    const int d = int{rgb_shown[g * 12 + i]} - int{canvas[g * 12 + i]};
    error += static_cast<uint32_t>(d * d);
  }
  return error;
}

TEST(ColourError, AgreesWithThePlayersRendering) {
  std::mt19937 random(12);
  std::vector<uint8_t> picture(kVramBytes / 2);
  std::vector<uint8_t> canvas(256 * 212 * 3);
  for (auto& b : picture) b = static_cast<uint8_t>(random());
  for (auto& c : canvas) c = static_cast<uint8_t>(random());
  for (const bool screen12 : {true, false}) {
    SCOPED_TRACE(screen12 ? "screen 12" : "screen 8");
    auto vdp = std::make_unique<Vdp>();
    resetVdp(*vdp, std::span<const uint8_t>(picture.data(), 54272), screen12);
    std::vector<uint8_t> shown(256 * 212 * 3);
    renderPage(*vdp, 0, 1, shown.data());
    for (int g = 0; g < 54272 / 4; ++g) {
      const uint32_t error = screen12 ? groupErrorScreen12(&picture[g * 4], &canvas[g * 12])
                                      : groupErrorScreen8(&picture[g * 4], &canvas[g * 12]);
      if (screen12) {
        ASSERT_EQ(renderedError(shown, canvas, g), error) << "group " << g;
      } else {
        // The renderer truncates v * 255 / 7 where the screen's levels are rounded; it
        // differs by at most 1 in a component.
        ASSERT_NEAR(renderedError(shown, canvas, g), error, 12 * 2 * 255 + 12) << "group " << g;
      }
    }
  }
}

TEST(ColourError, LevelsAreScaledAndRounded) {
  // 5-bit levels: 0, 8 (8.23), 16 (16.45), ..., 255.
  EXPECT_EQ(0u, levelError5(0, 0));
  EXPECT_EQ(0u, levelError5(31, 255));
  EXPECT_EQ(0u, levelError5(1, 8));
  EXPECT_EQ(0u, levelError5(2, 16));
  EXPECT_EQ(4u, levelError5(15, 125));  // 15 * 255 / 31 = 123.4 shows as 123
  const uint8_t white8[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t white_rgb[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(0u, groupErrorScreen8(white8, white_rgb));
  // Screen 8 green 3 shows 109 (3 * 255 / 7 = 109.3), red 5 shows 182, blue 1 shows 85.
  const uint8_t one[4] = {(3 << 5) | (5 << 2) | 1, 0, 0, 0};
  const uint8_t one_rgb[12] = {182, 109, 85};
  EXPECT_EQ(0u, groupErrorScreen8(one, one_rgb));
}

// The errors of runs of groups as the processor gets them (eight groups at a time where it
// has AVX2) are those of the portable code, in both modes, for any screen bytes (every Y, J
// and K) against canvases of every kind, and for counts that are no multiple of eight.
TEST(ColourError, FastGroupErrorsAreThePortableOnes) {
  constexpr int kGroups = 54272 / 4;
  std::mt19937 random(31);
  std::vector<uint8_t> picture(54272);
  auto canvas = std::make_unique<Canvas>();
  for (const CanvasKind& kind : kCanvasKinds) {
    SCOPED_TRACE(kind.what);
    kind.paint(*canvas, random);
    for (auto& b : picture) b = static_cast<uint8_t>(random());
    for (const bool screen8 : {false, true}) {
      SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
      for (const int count : {kGroups, kGroups - 3, 15, 8, 1}) {
        SCOPED_TRACE(testing::Message() << "groups " << count);
        std::vector<uint32_t> fast(kGroups + 1, 0xDEADBEEF);
        std::vector<uint32_t> portable(kGroups + 1, 0xDEADBEEF);
        groupErrors(screen8, picture.data(), canvas->bytes.data(), count, fast.data());
        groupErrorsPortable(screen8, picture.data(), canvas->bytes.data(), count,
                            portable.data());
        ASSERT_EQ(portable, fast);
        EXPECT_EQ(0xDEADBEEF, fast[count]);
      }
    }
  }
}

}  // namespace
