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

// The failure messages that the summary of a run on several inputs repeats. A message may
// come from the decoding thread of the frame pipeline.
std::mutex failures_mutex;
std::wstring failure_messages;

void keepFailureMessage(const std::wstring& text) {
  const std::lock_guard<std::mutex> lock(failures_mutex);
  failure_messages += text;
}

// Formats as consolePrint does, into text. False when the text cannot be formatted at all.
bool formatConsoleText(const wchar_t* format, va_list args, std::wstring& text) {
  wchar_t buffer[kConsoleBufferChars];
  va_list attempt;
  va_copy(attempt, args);
  const int length = std::vswprintf(buffer, kConsoleBufferChars, format, attempt);
  va_end(attempt);
  // A text that does not fit gives -1 in the C library of Linux and the length it would have
  // had in that of mingw-w64.
  if (length >= 0 && length < kConsoleBufferChars) {
    text.assign(buffer, static_cast<size_t>(length));
    return true;
  }

  // The text did not fit (or could not be formatted): format it whole into a larger buffer
  // and keep its first 1023 characters, so that a long message is cut, not lost.
  for (size_t capacity = 4 * kConsoleBufferChars; capacity <= kLongestFormattedText; capacity *= 4) {
    std::vector<wchar_t> whole(capacity);
    va_copy(attempt, args);
    const int whole_length = std::vswprintf(whole.data(), capacity, format, attempt);
    va_end(attempt);
    if (whole_length >= 0 && static_cast<size_t>(whole_length) < capacity) {
      const size_t kept = std::min<size_t>(static_cast<size_t>(whole_length), kConsoleBufferChars - 1);
      text.assign(whole.data(), kept);
      return true;
    }
  }
  return false;
}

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

namespace {

// consolePrint's formatting and write, the text kept first when it tells of a failure.
int printFormatted(const wchar_t* format, va_list args, bool failure) {
  std::wstring text;
  if (!formatConsoleText(format, args, text)) return 0;
  if (failure) keepFailureMessage(text);
  return writeConsoleWide(text.data(), text.size());
}

}  // namespace

int consolePrint(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = printFormatted(format, args, false);
  va_end(args);
  return written;
}

std::wstring formatMessage(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text;
  if (!formatConsoleText(format, args, text)) text.clear();
  va_end(args);
  return text;
}

int printFailure(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = printFormatted(format, args, true);
  va_end(args);
  return written;
}

void printFailureToStderr(const char* text) {
  keepFailureMessage(utf8ToWide(text));
  writeStderrNarrow(text);
}

std::wstring takeFailureMessages() {
  const std::lock_guard<std::mutex> lock(failures_mutex);
  std::wstring taken;
  taken.swap(failure_messages);
  return taken;
}
