#include "platform/wide_text.h"

#include <iconv.h>

#include <cstring>

namespace {

// A lone byte b (0x80 to 0xFF) travels as U+DC00 + b, that is U+DC80 to U+DCFF.
constexpr char32_t kEscapeBase = 0xDC00;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Length of the UTF-8 sequence that starts with lead byte b, 0 if b cannot start one.
int sequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Decodes one sequence at text[pos]; returns the code point or -1 when it is malformed.
long decodeSequence(std::string_view text, size_t pos, int length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (pos + length > text.size()) return -1;
  long cp = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > static_cast<long>(kMaxCodePoint)) return -1;
  if (cp >= 0xD800 && cp <= 0xDFFF) return -1;  // surrogates are not characters
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring utf8ToWide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    const int length = sequenceLength(lead);
    const long cp = length == 0 ? -1 : decodeSequence(bytes, pos, length);
    if (cp < 0) {
      out += static_cast<wchar_t>(kEscapeBase + lead);
      pos += 1;
    } else {
      out += static_cast<wchar_t>(cp);
      pos += length;
    }
  }
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    const auto cp = static_cast<char32_t>(wc);
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
      out += static_cast<char>(cp - kEscapeBase);
    } else if (cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, cp);
    }
  }
  return out;
}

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
