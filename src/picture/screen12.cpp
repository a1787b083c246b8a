#include "picture/screen12.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "picture/yjk_table.h"

// Screen 12 stores a row as groups of four pixels. Each byte carries one pixel's 5-bit
// luminance in bits 7-3; the low 3 bits of the four bytes together hold the group's chroma
// K (bytes 0 and 1) and J (bytes 2 and 3) as 6-bit two's complement, low half first.
//
// All divisions below are C++ signed divisions, which truncate toward zero as the colour
// model wants: a pixel's chroma is truncated first, then the sum of the four is divided
// again. An arithmetic shift would round negative chroma down instead (pure blue would get
// J = K = -16 rather than -15).

namespace {

constexpr int kGroupPixels = 4;
constexpr int kGroupsPerRow = kScreenWidth / kGroupPixels;  // 64
constexpr int kGroupCanvasBytes = kGroupPixels * kCanvasPixelBytes;  // 12

// A pixel's luminance and chroma depend only on its colour cut to 5 bits per component, so
// they are worked out once for each of the 32768 colours. Each entry holds J + 32 in bits
// 0-9, K + 32 in bits 10-19 and Y in bits 20-24: the entries of a group's four pixels are
// added as they stand, and the sums of J and K come out of their fields (4 x 63 fits in 10
// bits) with 4 x 32 to take off.
constexpr int kChromaBias = 32;
constexpr int kChromaFieldBits = 10;
constexpr uint32_t kChromaFieldMask = (1u << kChromaFieldBits) - 1;
constexpr int kLuminanceShift = 2 * kChromaFieldBits;
constexpr int kColourCount = 32 * 32 * 32;

constexpr uint32_t pixelEntry(int red, int green, int blue) {
  const int weighted = green + 2 * red + 4 * blue;  // 0 to 217, never negative
  const int y = weighted >> 3;
  const int j = (8 * red - weighted) / 8;
  const int k = (8 * green - weighted) / 8;
  return static_cast<uint32_t>(j + kChromaBias) |
         static_cast<uint32_t>(k + kChromaBias) << kChromaFieldBits |
         static_cast<uint32_t>(y) << kLuminanceShift;
}

constexpr std::array<uint32_t, kColourCount> makePixelEntries() {
  std::array<uint32_t, kColourCount> entries{};
  for (int colour = 0; colour < kColourCount; ++colour)
    entries[colour] = pixelEntry(colour >> 10, (colour >> 5) & 31, colour & 31);
  return entries;
}

constexpr std::array<uint32_t, kColourCount> kPixelEntries = makePixelEntries();

/// The entry of the pixel at rgb: its colour cut to 5 bits, red, green, blue.
inline uint32_t entryOf(const uint8_t* rgb) {
  const unsigned colour = (unsigned{rgb[0]} >> 3) << 10 | (unsigned{rgb[1]} >> 3) << 5 |
                          unsigned{rgb[2]} >> 3;
  return kPixelEntries[colour];
}

inline int luminanceOf(uint32_t entry) { return static_cast<int>(entry >> kLuminanceShift); }

/// Converts the four pixels at rgb (12 canvas bytes) into the group's four picture bytes.
inline void convertGroup(const uint8_t* rgb, const uint8_t* table, uint8_t* out) {
  const uint32_t e0 = entryOf(rgb);
  const uint32_t e1 = entryOf(rgb + 3);
  const uint32_t e2 = entryOf(rgb + 6);
  const uint32_t e3 = entryOf(rgb + 9);
  const uint32_t sum = e0 + e1 + e2 + e3;
  constexpr int kSumBias = kGroupPixels * kChromaBias;
  const int j = (static_cast<int>(sum & kChromaFieldMask) - kSumBias) / 4;
  const int k = (static_cast<int>((sum >> kChromaFieldBits) & kChromaFieldMask) - kSumBias) / 4;
  // Y stays within 0..27, J within -19..23 and K within -23..27: every index lies inside
  // the table, so nothing needs clamping.
  const uint8_t* luminances = table + yjkByChromaIndex(0, j, k);
  out[0] = static_cast<uint8_t>((luminances[luminanceOf(e0)] << 3) | (k & 7));
  out[1] = static_cast<uint8_t>((luminances[luminanceOf(e1)] << 3) | ((k & 63) >> 3));
  out[2] = static_cast<uint8_t>((luminances[luminanceOf(e2)] << 3) | (j & 7));
  out[3] = static_cast<uint8_t>((luminances[luminanceOf(e3)] << 3) | ((j & 63) >> 3));
}

#if defined(__x86_64__) || defined(__i386__)
#define QVN_SCREEN12_SSSE3 1

constexpr int kChunkPixels = 16;  // four groups, 48 canvas bytes
constexpr int kChunkGroups = kChunkPixels / kGroupPixels;

// Sixteen pixels at a time with SSSE3: the components are sorted out of the RGB bytes, and Y
// and the group sums of J and K worked out for all sixteen at once, with the same truncating
// divisions as the scalar code (a negative dividend gets 7, or 3, added before the shift).
// Only the table reads are left to do one by one.
#define QVN_SSSE3 __attribute__((target("ssse3")))

/// The component of 16 pixels that the three shuffles pick, cut to 5 bits, one to a byte.
QVN_SSSE3 inline __m128i gatherComponent(__m128i a, __m128i b, __m128i c, __m128i from_a,
                                         __m128i from_b, __m128i from_c) {
  const __m128i bytes = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, from_a), _mm_shuffle_epi8(b, from_b)),
      _mm_shuffle_epi8(c, from_c));
  return _mm_and_si128(_mm_srli_epi16(bytes, 3), _mm_set1_epi8(0x1F));
}

/// x / 8 in each 16-bit lane, truncated toward zero.
QVN_SSSE3 inline __m128i eighth(__m128i x) {
  return _mm_srai_epi16(_mm_add_epi16(x, _mm_and_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(7))),
                        3);
}

/// x / 4 in each 32-bit lane, truncated toward zero.
QVN_SSSE3 inline __m128i quarter(__m128i x) {
  return _mm_srai_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(3))),
                        2);
}

QVN_SSSE3 void convertChunks(const uint8_t* rgb, const uint8_t* table, uint8_t* out, int chunks) {
  // Byte i of pixel p is canvas byte 3p + i: the shuffles that gather each component of the
  // 16 pixels from the three 16-byte loads (-1: a zero byte).
  const __m128i red_a = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i red_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i red_c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i green_a = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i green_b = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i green_c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i blue_a = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i blue_b = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i blue_c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i seven32 = _mm_set1_epi32(7);
  const __m128i top_five = _mm_set1_epi8(static_cast<char>(0xF8));

  for (int chunk = 0; chunk < chunks; ++chunk, rgb += kChunkPixels * kCanvasPixelBytes,
           out += kChunkPixels) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 32));
    const __m128i red = gatherComponent(a, b, c, red_a, red_b, red_c);
    const __m128i green = gatherComponent(a, b, c, green_a, green_b, green_c);
    const __m128i blue = gatherComponent(a, b, c, blue_a, blue_b, blue_c);

    __m128i luminance[2];
    __m128i j_pairs[2];
    __m128i k_pairs[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i r = half == 0 ? _mm_unpacklo_epi8(red, zero) : _mm_unpackhi_epi8(red, zero);
      const __m128i g = half == 0 ? _mm_unpacklo_epi8(green, zero) : _mm_unpackhi_epi8(green, zero);
      const __m128i bl = half == 0 ? _mm_unpacklo_epi8(blue, zero) : _mm_unpackhi_epi8(blue, zero);
      const __m128i weighted =
          _mm_add_epi16(g, _mm_add_epi16(_mm_slli_epi16(r, 1), _mm_slli_epi16(bl, 2)));
      luminance[half] = _mm_srli_epi16(weighted, 3);
      const __m128i j = eighth(_mm_sub_epi16(_mm_slli_epi16(r, 3), weighted));
      const __m128i k = eighth(_mm_sub_epi16(_mm_slli_epi16(g, 3), weighted));
      j_pairs[half] = _mm_madd_epi16(j, ones);  // sums of pixels 2n and 2n + 1
      k_pairs[half] = _mm_madd_epi16(k, ones);
    }
    const __m128i j4 = quarter(_mm_hadd_epi32(j_pairs[0], j_pairs[1]));
    const __m128i k4 = quarter(_mm_hadd_epi32(k_pairs[0], k_pairs[1]));

    // The low bits of the four bytes of each group: K bits 2-0, K bits 5-3, J bits 2-0,
    // J bits 5-3, one group to a 32-bit lane, the first byte lowest.
    const __m128i chroma_bits = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(k4, seven32),
                     _mm_slli_epi32(_mm_and_si128(_mm_srai_epi32(k4, 3), seven32), 8)),
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(j4, seven32), 16),
                     _mm_slli_epi32(_mm_and_si128(_mm_srai_epi32(j4, 3), seven32), 24)));

    alignas(16) uint8_t y[kChunkPixels];
    alignas(16) int32_t group_j[kChunkGroups];
    alignas(16) int32_t group_k[kChunkGroups];
    alignas(16) uint8_t values[kChunkPixels];
    _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_packus_epi16(luminance[0], luminance[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(group_j), j4);
    _mm_store_si128(reinterpret_cast<__m128i*>(group_k), k4);
    for (int g = 0; g < kChunkGroups; ++g) {
      const uint8_t* luminances = table + yjkByChromaIndex(0, group_j[g], group_k[g]);
      for (int i = 0; i < kGroupPixels; ++i)
        values[g * kGroupPixels + i] = luminances[y[g * kGroupPixels + i]];
    }
    // Table values are 0 to 31: shifted into bits 7-3 without carrying into the next byte.
    const __m128i shifted = _mm_and_si128(
        _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(values)), 3), top_five);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(shifted, chroma_bits));
  }
}

bool haveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

}  // namespace

void convertScreen12Group(const uint8_t* rgb, const uint8_t* table_by_chroma, uint8_t* out) {
  convertGroup(rgb, table_by_chroma, out);
}

void convertScreen12(const Canvas& canvas, VramImage out) {
#ifdef QVN_SCREEN12_SSSE3
  if (haveSsse3()) {
    static_assert(kScreenWidth * kScreenHeight % kChunkPixels == 0);
    convertChunks(canvas.bytes.data(), yjkTableByChroma(), out.data(),
                  kScreenWidth * kScreenHeight / kChunkPixels);
    return;
  }
#endif
  convertScreen12Portable(canvas, out);
}

void convertScreen12Portable(const Canvas& canvas, VramImage out) {
  const uint8_t* table = yjkTableByChroma();
  const uint8_t* rgb = canvas.bytes.data();
  uint8_t* picture = out.data();
  // Canvas rows and picture rows are both contiguous, so the whole picture is one run of
  // groups: 12 canvas bytes in, 4 picture bytes out.
  for (int group = 0; group < kGroupsPerRow * kScreenHeight; ++group) {
    convertGroup(rgb, table, picture);
    rgb += kGroupCanvasBytes;
    picture += kGroupPixels;
  }
}
