#include "platform/wide_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

std::string wideToCp932(std::wstring_view text) {
  std::string out;
  iconv_t cd = iconv_open("CP932", "WCHAR_T");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (wchar_t wc : text) out += wc < 0x80 ? static_cast<char>(wc) : '?';
    return out;
  }
  // One character at a time, so that an unmappable one can be replaced by '?' as the
  // Windows conversion does with its default character.
  for (wchar_t wc : text) {
    char in_bytes[sizeof(wchar_t)];
    std::memcpy(in_bytes, &wc, sizeof wc);
    char out_bytes[8];
    char* in_ptr = in_bytes;
    char* out_ptr = out_bytes;
    size_t in_left = sizeof wc;
    size_t out_left = sizeof out_bytes;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out += '?';
    } else {
      out.append(out_bytes, out_ptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::wstring cp932ToWide(std::string_view bytes) {
  std::wstring out;
  iconv_t cd = iconv_open("WCHAR_T", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : bytes)
      out += static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : kReplacementCharacter;
    return out;
  }
  // iconv stops at a byte that starts no character; it is replaced and skipped, as the
  // Windows conversion does.
  char* in_ptr = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    wchar_t chunk[64];
    char* out_ptr = reinterpret_cast<char*>(chunk);
    size_t out_left = sizeof chunk;
    const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(chunk, reinterpret_cast<wchar_t*>(out_ptr));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out += kReplacementCharacter;
      ++in_ptr;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}
