// The colours that the V9958 shows for the bytes of a page, as 8-bit red, green and blue.
//
// Screen 12 (YJK): four pixels in a row share the chroma J and K, held in the low 3 bits of
// their bytes (K in bytes 0 and 1, J in bytes 2 and 3, low half first); bits 7-3 are each
// pixel's luminance Y. The chip shows red Y + J, green Y + K and blue (5Y - 2J - K) / 4,
// each held within 0 to 31. Screen 8: green in bits 7-5, red in bits 4-2, blue in bits 1-0.
// A level of n bits is widened to 8 bits as level x 255 / (2^n - 1), rounded.
//
// This is the judge's own reading of the chip, kept apart from the converter's colour code
// so that the two cannot share a mistake.
#pragma once

#include <cstdint>

/// An 8-bit level of an n-bit level v with the largest value level_max (31, 7 or 3).
constexpr uint8_t widenLevel(int v, int level_max) {
  return static_cast<uint8_t>((v * 255 + level_max / 2) / level_max);
}

/// Decodes one row of 256 page bytes into 256 RGB pixels (768 bytes), in screen 12 when yjk
/// is set, else in screen 8.
void decodePageRow(const uint8_t* row, bool yjk, uint8_t* rgb);

/// Decodes a whole page of 256 x 212 bytes into 256 x 212 RGB pixels (rows 768 bytes apart).
void decodePage(const uint8_t* page, bool yjk, uint8_t* rgb);
