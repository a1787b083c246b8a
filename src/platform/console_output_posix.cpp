/*
 * Turns wide text into UTF-8 for the stdio streams; narrow messages go out as they are. Both
 * standard error writers flush standard output first, so that earlier text appears before the
 * message.
 */
#include "platform/console_output.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/wide_text.h"

int writeConsoleWide(const wchar_t* text, size_t count) {
  const std::string bytes = wideToUtf8(std::wstring_view(text, count));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  return std::fflush(stdout) == 0 && written ? 1 : 0;
}

void writeStderrWide(const wchar_t* text) {
  const std::string bytes = wideToUtf8(text);
  std::fflush(stdout);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

void writeStderrNarrow(const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
}
