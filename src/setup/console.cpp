#include "setup/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/console_output.h"

int consolePrint(const wchar_t* format, ...) {
  wchar_t buffer[kConsoleBufferChars];
  va_list args;
  va_start(args, format);
  const int length = std::vswprintf(buffer, kConsoleBufferChars, format, args);
  va_end(args);
  if (length >= 0) return writeConsoleWide(buffer, static_cast<size_t>(length));

  // The text did not fit (or could not be formatted): format it whole into a stream of
  // its own and keep its first 1023 characters, so that a long message is cut, not lost.
  wchar_t* whole = nullptr;
  size_t whole_length = 0;
  FILE* stream = open_wmemstream(&whole, &whole_length);
  if (stream == nullptr) return 0;
  va_start(args, format);
  std::vfwprintf(stream, format, args);
  va_end(args);
  std::fclose(stream);
  const size_t kept = whole_length < kConsoleBufferChars - 1 ? whole_length : kConsoleBufferChars - 1;
  const int result = writeConsoleWide(whole, kept);
  std::free(whole);
  return result;
}
