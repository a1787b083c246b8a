#include "platform/wide_text.h"

#include <windows.h>

namespace {

constexpr UINT kCodePage932 = 932;

}  // namespace

std::string wideToCp932(std::wstring_view text) {
  // Characters without an exact counterpart become '?', not a look-alike ("best fit"), so
  // that a comment is stored as it is by the Linux build.
  constexpr DWORD kFlags = WC_NO_BEST_FIT_CHARS;
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(kCodePage932, kFlags, text.data(), length, nullptr, 0, "?", nullptr);
  if (size <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(kCodePage932, kFlags, text.data(), length, out.data(), size, "?", nullptr);
  return out;
}
