// Canvases of many kinds, for the tests that hold a fast conversion against the portable one:
// noise, the extremes of the components, the edges between levels, smooth ramps, flat groups.
#pragma once

#include <cstdint>
#include <random>

#include "media/canvas.h"

struct CanvasKind {
  const char* what;
  /// Paints the whole canvas; the random source makes each call another canvas of the kind.
  void (*paint)(Canvas& canvas, std::mt19937& random);
};

namespace canvas_kinds_detail {

inline uint8_t randomByte(std::mt19937& random) { return static_cast<uint8_t>(random()); }

/// A value on either side of where a 5-bit, 3-bit or 2-bit level shows, or of where cutting
/// to the top bits changes the level.
inline uint8_t nearLevelEdge(std::mt19937& random) {
  static constexpr int kMaxima[] = {31, 7, 3};
  const int max = kMaxima[random() % 3];
  const int level = static_cast<int>(random() % (max + 1));
  const int centre = random() % 2 == 0 ? (level * 255 + max / 2) / max : level * (256 / (max + 1));
  const int v = centre + static_cast<int>(random() % 5) - 2;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline void fill(Canvas& canvas, std::mt19937& random, uint8_t (*component)(std::mt19937&)) {
  for (uint8_t& byte : canvas.bytes) byte = component(random);
}

/// Every group of one colour (a random one, or one of the given values per component).
inline void fillGroups(Canvas& canvas, std::mt19937& random, uint8_t (*component)(std::mt19937&)) {
  for (int at = 0; at < kCanvasBytes; at += 12) {
    const uint8_t colour[3] = {component(random), component(random), component(random)};
    for (int i = 0; i < 12; ++i) canvas.bytes[at + i] = colour[i % 3];
  }
}

inline uint8_t extreme(std::mt19937& random) { return random() % 2 == 0 ? 0 : 255; }

inline uint8_t fewValues(std::mt19937& random) {
  static constexpr uint8_t kValues[] = {0, 1, 7, 8, 37, 127, 128, 247, 248, 254, 255};
  return kValues[random() % (sizeof kValues)];
}

inline void paintNoise(Canvas& canvas, std::mt19937& random) { fill(canvas, random, randomByte); }
inline void paintExtremes(Canvas& canvas, std::mt19937& random) { fill(canvas, random, extreme); }
inline void paintFewValues(Canvas& canvas, std::mt19937& random) { fill(canvas, random, fewValues); }
inline void paintLevelEdges(Canvas& canvas, std::mt19937& random) {
  fill(canvas, random, nearLevelEdge);
}
inline void paintFlatGroups(Canvas& canvas, std::mt19937& random) {
  fillGroups(canvas, random, randomByte);
}
inline void paintFlatExtremes(Canvas& canvas, std::mt19937& random) {
  fillGroups(canvas, random, fewValues);
}

/// Ramps of random slopes with a little grain, as film and camera pictures are.
inline void paintRamps(Canvas& canvas, std::mt19937& random) {
  const int slope[3] = {static_cast<int>(random() % 5), static_cast<int>(random() % 3),
                        static_cast<int>(random() % 7)};
  const int start[3] = {static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                        static_cast<int>(random() % 256)};
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int v = (start[c] + slope[c] * x + (c + 1) * y) % 512;
        const int grain = static_cast<int>(random() % 7) - 3;
        const int folded = (v < 256 ? v : 511 - v) + grain;
        canvas.bytes[y * kCanvasRowBytes + 3 * x + c] =
            static_cast<uint8_t>(folded < 0 ? 0 : folded > 255 ? 255 : folded);
      }
    }
  }
}

/// A grey picture with colour that runs to the limits of J and K in some groups: one
/// component far from the two others.
inline void paintSaturated(Canvas& canvas, std::mt19937& random) {
  for (int at = 0; at < kCanvasBytes; at += 3) {
    const uint8_t grey = randomByte(random);
    for (int c = 0; c < 3; ++c) canvas.bytes[at + c] = grey;
    canvas.bytes[at + random() % 3] = extreme(random);
  }
}

}  // namespace canvas_kinds_detail

inline constexpr CanvasKind kCanvasKinds[] = {
    {"noise", canvas_kinds_detail::paintNoise},
    {"components 0 or 255", canvas_kinds_detail::paintExtremes},
    {"a few values near the ends and the middle", canvas_kinds_detail::paintFewValues},
    {"values beside the levels' edges", canvas_kinds_detail::paintLevelEdges},
    {"groups of one random colour", canvas_kinds_detail::paintFlatGroups},
    {"groups of one colour of a few values", canvas_kinds_detail::paintFlatExtremes},
    {"ramps with grain", canvas_kinds_detail::paintRamps},
    {"greys with one saturated component", canvas_kinds_detail::paintSaturated},
};
