#include "platform/wide_text.h"

namespace {

// Windows' wchar_t is a UTF-16 unit: a character beyond U+FFFF travels as a surrogate pair.
// Elsewhere wchar_t holds the whole code point.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr char32_t kFirstSupplementary = 0x10000;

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

void appendWide(std::wstring& out, char32_t cp) {
  if (kWideIsUtf16 && cp >= kFirstSupplementary) {
    cp -= kFirstSupplementary;
    out += static_cast<wchar_t>(kHighSurrogate + (cp >> 10));
    out += static_cast<wchar_t>(kLowSurrogate + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

// The code point that starts at text[pos] and the number of wide units it takes: a UTF-16
// surrogate pair is one character.
char32_t wideCharacterAt(std::wstring_view text, size_t pos, size_t& units) {
  const auto unit = static_cast<char32_t>(text[pos]);
  units = 1;
  if (kWideIsUtf16 && unit >= kHighSurrogate && unit < kLowSurrogate && pos + 1 < text.size()) {
    const auto next = static_cast<char32_t>(text[pos + 1]);
    if (next >= kLowSurrogate && next < kSurrogateEnd) {
      units = 2;
      return kFirstSupplementary + ((unit - kHighSurrogate) << 10) + (next - kLowSurrogate);
    }
  }
  return kWideIsUtf16 ? unit & 0xFFFF : unit;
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
      appendWide(out, static_cast<char32_t>(cp));
      pos += length;
    }
  }
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  size_t units = 0;
  for (size_t pos = 0; pos < text.size(); pos += units) {
    const char32_t cp = wideCharacterAt(text, pos, units);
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

size_t wideCharacterUnits(const wchar_t* text) {
  size_t units = 0;
  wideCharacterAt(std::wstring_view(text, text[1] == L'\0' ? 1 : 2), 0, units);
  return units;
}
