#include "setup/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console_output.h"
#include "platform/message_language.h"
#include "platform/wide_text.h"

namespace {

// Room for any message that quotes a command-line argument: one holds at most 128 KiB on
// Linux and 32767 characters on Windows.
constexpr size_t kLongestFormattedText = 1 << 20;

// The catalog holds UTF-8 texts; each wide message is looked up once and its wide
// translation kept, by the address of the message's literal, for the rest of the run.
std::mutex translations_mutex;
std::map<const wchar_t*, std::wstring> translations;

}  // namespace

const wchar_t* tr(const wchar_t* message) {
  if (!messagesTranslated()) return message;
  const std::lock_guard<std::mutex> lock(translations_mutex);
  auto found = translations.find(message);
  if (found == translations.end()) {
    const std::string utf8 = wideToUtf8(message);
    found = translations.emplace(message, utf8ToWide(translatedMessage(utf8.c_str()))).first;
  }
  return found->second.c_str();
}

const char* tr(const char* message) { return translatedMessage(message); }

int consolePrint(const wchar_t* format, ...) {
  wchar_t buffer[kConsoleBufferChars];
  va_list args;
  va_start(args, format);
  const int length = std::vswprintf(buffer, kConsoleBufferChars, format, args);
  va_end(args);
  // A text that does not fit gives -1 in the C library of Linux and the length it would have
  // had in that of mingw-w64.
  if (length >= 0 && length < kConsoleBufferChars) return writeConsoleWide(buffer, static_cast<size_t>(length));

  // The text did not fit (or could not be formatted): format it whole into a larger buffer
  // and keep its first 1023 characters, so that a long message is cut, not lost.
  for (size_t capacity = 4 * kConsoleBufferChars; capacity <= kLongestFormattedText; capacity *= 4) {
    std::vector<wchar_t> whole(capacity);
    va_start(args, format);
    const int whole_length = std::vswprintf(whole.data(), capacity, format, args);
    va_end(args);
    if (whole_length >= 0 && static_cast<size_t>(whole_length) < capacity) {
      const size_t kept = std::min<size_t>(static_cast<size_t>(whole_length), kConsoleBufferChars - 1);
      return writeConsoleWide(whole.data(), kept);
    }
  }
  return 0;
}
