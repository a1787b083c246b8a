#include "encoder/movie_format.h"

#include <cstring>
#include <string>

#include "platform/wide_text.h"

namespace {

// Run by the player before the stream starts. The first two instructions (AND H; ADD A,B)
// only change A and the flags; then 0x08 goes to VDP register 25 (value, then 0x80 + 25),
// which switches the V9958 to its YJK colour mode.
constexpr uint8_t kScreen12Routine[kModeRoutineBytes] = {
    0xA4, 0x80,              // AND H; ADD A,B
    0x3E, 0x08, 0xD3, 0x99,  // LD A,08h; OUT (99h),A
    0x3E, 0x99, 0xD3, 0x99,  // LD A,99h; OUT (99h),A   register 25
    0xC9,                    // RET
};
constexpr uint8_t kRet = 0xC9;

// Writes the comment's code page 932 bytes character by character, so that a comment too
// long for the field ends after a whole character and its terminating zero still fits.
void writeComment(const wchar_t* comment, HeaderSector& header) {
  size_t used = 0;
  for (const wchar_t* c = comment; *c != L'\0'; c += wideCharacterUnits(c)) {
    const std::string bytes = wideToCp932(std::wstring_view(c, wideCharacterUnits(c)));
    if (used + bytes.size() > kCommentFieldBytes - 1) break;
    std::memcpy(header.data() + kCommentOffset + used, bytes.data(), bytes.size());
    used += bytes.size();
  }
}

}  // namespace

HeaderSector buildHeaderSector(const wchar_t* comment, bool screen8) {
  HeaderSector header{};
  if (comment != nullptr) writeComment(comment, header);
  header[kModeRoutineOffset] = kRet;
  if (!screen8) std::memcpy(header.data() + kModeRoutineOffset, kScreen12Routine, kModeRoutineBytes);
  return header;
}
