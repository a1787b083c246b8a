#include "platform/console_output.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/wide_text.h"

namespace {

// A console takes wide text as it is. A file or a pipe has no console mode, and the console's
// wide write fails on it: it receives the text as UTF-8, as on Linux, so that a log of the
// program reads the same on both systems.
bool writeWide(DWORD standard_handle, FILE* stream, const wchar_t* text, size_t count) {
  std::fflush(stdout);
  const HANDLE handle = GetStdHandle(standard_handle);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // One call per piece that a DWORD can count; a console message is far shorter.
    while (count > 0) {
      const DWORD piece = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
      DWORD written = 0;
      if (!WriteConsoleW(handle, text, piece, &written, nullptr) || written == 0) return false;
      text += written;
      count -= written;
    }
    return true;
  }
  const std::string bytes = wideToUtf8(std::wstring_view(text, count));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace

int writeConsoleWide(const wchar_t* text, size_t count) {
  return writeWide(STD_OUTPUT_HANDLE, stdout, text, count) ? 1 : 0;
}

void writeStderrWide(const wchar_t* text) {
  writeWide(STD_ERROR_HANDLE, stderr, text, std::wcslen(text));
}

void writeStderrNarrow(const char* text) {
  const std::wstring wide = utf8ToWide(text);
  writeWide(STD_ERROR_HANDLE, stderr, wide.data(), wide.size());
}
