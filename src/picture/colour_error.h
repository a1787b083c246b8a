// The error of what the screen shows: the squared difference, summed over red, green and
// blue, between the colours that screen bytes decode to and the canvas pixels they stand for.
//
// The V9958 shows 5-bit levels in screen 12 and 3-bit (red, green) and 2-bit (blue) levels in
// screen 8. A level is taken to 8 bits as level * 255 / max, rounded, which is how a picture
// on the screen is compared with the canvas.
#pragma once

#include <array>
#include <cstdint>

/// Pixels that share one group: one J, K pair in screen 12, one unit of the encoder in both
/// modes.
constexpr int kColourGroupPixels = 4;

namespace colour_error_detail {

constexpr int kComponentValues = 256;

/// (level * 255 / max rounded - component) squared, for every level and component.
template <int kMax>
struct LevelErrorTable {
  std::array<std::array<uint16_t, kComponentValues>, kMax + 1> error;
  constexpr LevelErrorTable() : error() {
    for (int level = 0; level <= kMax; ++level) {
      const int shown = (level * 255 + kMax / 2) / kMax;
      for (int c = 0; c < kComponentValues; ++c)
        error[level][c] = static_cast<uint16_t>((shown - c) * (shown - c));
    }
  }
};

inline constexpr LevelErrorTable<31> kError5;
inline constexpr LevelErrorTable<7> kError3;
inline constexpr LevelErrorTable<3> kError2;

constexpr int clampLevel(int v) { return v < 0 ? 0 : v > 31 ? 31 : v; }

constexpr int signed6(int low, int high) {
  const int v = (low & 7) | ((high & 7) << 3);
  return v >= 32 ? v - 64 : v;
}

}  // namespace colour_error_detail

/// The quarter of a blue sum 5Y - 2J - K as the chip's divider takes it: truncated toward
/// zero. openMSX 18 rounds it instead (halves up); QVN_YJK_BLUE_ROUNDED, which only
/// bench/yjk_blue.sh sets, makes the converter choose its colours for such a chip. Below zero
/// the two differ only where the level is clamped to 0 anyway.
constexpr int blueQuarter(int blue_sum) {
#ifdef QVN_YJK_BLUE_ROUNDED
  return (blue_sum + 2) >> 2;
#else
  return blue_sum / 4;
#endif
}

/// The 5-bit levels that Y, J and K show, clamped as the chip clamps them.
constexpr int redLevel(int y, int j) { return colour_error_detail::clampLevel(y + j); }
constexpr int greenLevel(int y, int k) { return colour_error_detail::clampLevel(y + k); }
constexpr int blueLevel(int y, int j, int k) {
  return colour_error_detail::clampLevel(blueQuarter(5 * y - 2 * j - k));
}

/// The error that a 5-bit level (0 to 31) shows against an 8-bit canvas component.
inline uint32_t levelError5(int level, int component) {
  return colour_error_detail::kError5.error[level][component];
}

/// The screen 12 chroma of a group from its four bytes (K in bytes 0 and 1, J in bytes 2
/// and 3, low half first), -32 to 31.
struct GroupChroma {
  int j;
  int k;
};
inline GroupChroma groupChroma(const uint8_t* bytes) {
  return {colour_error_detail::signed6(bytes[2], bytes[3]),
          colour_error_detail::signed6(bytes[0], bytes[1])};
}

/// Squared error of one group: four screen 12 bytes (Y in bits 7-3) against the 12 canvas
/// bytes of its four pixels.
inline uint32_t groupErrorScreen12(const uint8_t* bytes, const uint8_t* rgb) {
  const GroupChroma chroma = groupChroma(bytes);
  uint32_t error = 0;
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const int y = bytes[i] >> 3;
    const uint8_t* pixel = rgb + 3 * i;
    error += levelError5(redLevel(y, chroma.j), pixel[0]) +
             levelError5(greenLevel(y, chroma.k), pixel[1]) +
             levelError5(blueLevel(y, chroma.j, chroma.k), pixel[2]);
  }
  return error;
}

/// Squared error of four screen 8 bytes (green bits 7-5, red 4-2, blue 1-0) against the 12
/// canvas bytes of their pixels.
inline uint32_t groupErrorScreen8(const uint8_t* bytes, const uint8_t* rgb) {
  using colour_error_detail::kError2;
  using colour_error_detail::kError3;
  uint32_t error = 0;
  for (int i = 0; i < kColourGroupPixels; ++i) {
    const uint8_t v = bytes[i];
    const uint8_t* pixel = rgb + 3 * i;
    error += kError3.error[(v >> 2) & 7][pixel[0]] + kError3.error[v >> 5][pixel[1]] +
             kError2.error[v & 3][pixel[2]];
  }
  return error;
}

/// The error of each of `groups` groups that lie one after the other: four screen bytes each
/// at bytes (screen 8 when screen8 is set, else screen 12) against 12 canvas bytes each at
/// rgb, into errors. Eight groups at a time where the processor has AVX2, else as
/// groupErrorsPortable.
void groupErrors(bool screen8, const uint8_t* bytes, const uint8_t* rgb, int groups,
                 uint32_t* errors);

/// The same, one group at a time, in plain C++ for every processor.
void groupErrorsPortable(bool screen8, const uint8_t* bytes, const uint8_t* rgb, int groups,
                         uint32_t* errors);
