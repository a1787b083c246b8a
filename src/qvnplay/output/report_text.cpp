/*
 * Formats into a fixed 512-byte buffer, which cuts longer text, then appends the result.
 */
#include "qvnplay/output/report_text.h"

#include <cstdarg>
#include <cstdio>

void appendFormat(std::string& text, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}
