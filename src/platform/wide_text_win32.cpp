#include "platform/wide_text.h"

#include <windows.h>

namespace {

constexpr UINT kCodePage932 = 932;
// Characters without an exact counterpart become '?', not a look-alike ("best fit"), so that
// a comment is stored as the Linux build stores it.
constexpr DWORD kExactOnly = WC_NO_BEST_FIT_CHARS;

}  // namespace

std::string wideToCp932(std::wstring_view text) {
  std::string out;
  // One character at a time: a character beyond U+FFFF (a surrogate pair, which code page
  // 932 cannot hold) is one '?', as on Linux, where Windows would give one for each half.
  for (size_t pos = 0; pos < text.size();) {
    const std::wstring piece(text.substr(pos, 2));
    const size_t units = wideCharacterUnits(piece.c_str());
    char bytes[8];
    const int size = units == 1 ? WideCharToMultiByte(kCodePage932, kExactOnly, text.data() + pos, 1,
                                                      bytes, sizeof bytes, "?", nullptr)
                                : 0;
    if (size > 0) {
      out.append(bytes, static_cast<size_t>(size));
    } else {
      out += '?';
    }
    pos += units;
  }
  return out;
}

std::wstring cp932ToWide(std::string_view bytes) {
  std::wstring out;
  // One character at a time, so that a byte that starts none becomes one U+FFFD, as on Linux.
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t length =
        IsDBCSLeadByteEx(kCodePage932, static_cast<BYTE>(bytes[pos])) && pos + 1 < bytes.size()
            ? 2
            : 1;
    wchar_t wide[2];
    const int size = MultiByteToWideChar(kCodePage932, MB_ERR_INVALID_CHARS, bytes.data() + pos,
                                         static_cast<int>(length), wide, 2);
    if (size == 1) {
      out += wide[0];
      pos += length;
    } else {
      out += kReplacementCharacter;
      ++pos;
    }
  }
  return out;
}
