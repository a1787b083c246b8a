// Every picture conversion from any canvas: the plain ones and the nearest-colour ones of
// "/hq". The input is repeated to fill the 162816-byte canvas, so that short inputs still
// make whole pictures. Screen 8 must be the top bits of each component; screen 12 must hold
// valid Y, J and K in every group; a nearest-colour group must be no farther from the canvas
// than the plain one; every conversion must write all of its picture and nothing beside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "media/canvas.h"
#include "picture/colour_error.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/screen12.h"
#include "picture/screen8.h"
#include "picture/vram_image.h"
#include "picture/yjk_table.h"

namespace {

void checkScreen8(const Canvas& canvas, const uint8_t* picture) {
  for (int i = 0; i < kVramImageBytes; ++i) {
    const uint8_t* rgb = canvas.bytes.data() + i * kCanvasPixelBytes;
    FUZZ_REQUIRE(picture[i] == ((rgb[1] & 0xE0) | ((rgb[0] & 0xE0) >> 3) | (rgb[2] >> 6)));
  }
}

// A group's low bits hold K (bytes 0, 1) and J (bytes 2, 3) as 6-bit two's complement; the
// canvas can only make J from -19 to 23 and K from -23 to 27, and Y up to 27.
void checkScreen12(const Canvas&, const uint8_t* picture) {
  for (int group = 0; group < kVramImageBytes; group += 4) {
    const uint8_t* b = picture + group;
    const int k = static_cast<int8_t>(static_cast<uint8_t>(((b[0] & 7) | ((b[1] & 7) << 3)) << 2)) >> 2;
    const int j = static_cast<int8_t>(static_cast<uint8_t>(((b[2] & 7) | ((b[3] & 7) << 3)) << 2)) >> 2;
    FUZZ_REQUIRE(j >= -19 && j <= 23 && k >= -23 && k <= 27);
    for (int i = 0; i < 4; ++i) FUZZ_REQUIRE((b[i] >> 3) <= 27);
  }
}

// The nearest-colour conversions must never show a group farther from the canvas than the
// plain conversion does.
void checkHqScreen12(const Canvas& canvas, const uint8_t* picture) {
  for (int group = 0; group < kVramImageBytes; group += 4) {
    const uint8_t* rgb = canvas.bytes.data() + group * kCanvasPixelBytes;
    uint8_t plain[4];
    convertScreen12Group(rgb, yjkTableByChroma(), plain);
    FUZZ_REQUIRE(groupErrorScreen12(picture + group, rgb) <= groupErrorScreen12(plain, rgb));
  }
}

void checkHqScreen8(const Canvas& canvas, const uint8_t* picture) {
  for (int group = 0; group < kVramImageBytes; group += 4) {
    const uint8_t* rgb = canvas.bytes.data() + group * kCanvasPixelBytes;
    uint8_t plain[4];
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = rgb + i * kCanvasPixelBytes;
      plain[i] = static_cast<uint8_t>((p[1] & 0xE0) | ((p[0] & 0xE0) >> 3) | (p[2] >> 6));
    }
    FUZZ_REQUIRE(groupErrorScreen8(picture + group, rgb) <= groupErrorScreen8(plain, rgb));
  }
}

struct PictureConversion {
  const char* name;
  void (*convert)(const Canvas&, VramImage);
  void (*check)(const Canvas&, const uint8_t*);
};

// Each conversion that the converter offers, with what its pictures must satisfy.
constexpr PictureConversion kConversions[] = {
    {"screen 12", convertScreen12, checkScreen12},
    {"screen 8", convertScreen8, checkScreen8},
    {"screen 12 /hq", convertHqScreen12, checkHqScreen12},
    {"screen 8 /hq", convertHqScreen8, checkHqScreen8},
};

// A byte that no picture can hold in any group (Y 31), so that a byte left unwritten shows.
constexpr uint8_t kGuardByte = 0xFF;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keepFuzzReportChannel();
  buildYjkTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto canvas = std::make_unique<Canvas>();
  for (size_t i = 0; i < canvas->bytes.size(); ++i) canvas->bytes[i] = data[i % size];
  // The picture sits between guard bytes that no conversion may touch, so that a write
  // beside it shows even where the sanitizer sees only one block.
  std::vector<uint8_t> block(kPictureBufferBytes + 2 * kPictureSpareBytes, kGuardByte);
  for (const PictureConversion& conversion : kConversions) {
    std::fill(block.begin(), block.end(), kGuardByte);
    uint8_t* picture = block.data() + kPictureSpareBytes;
    conversion.convert(*canvas, VramImage(picture, kVramImageBytes));
    for (int i = 0; i < kPictureSpareBytes; ++i) FUZZ_REQUIRE(block[i] == kGuardByte);
    for (size_t i = kPictureSpareBytes + kVramImageBytes; i < block.size(); ++i)
      FUZZ_REQUIRE(block[i] == kGuardByte);
    conversion.check(*canvas, picture);
  }
  return 0;
}
