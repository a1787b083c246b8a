// The terminal side of the program's text output. The program speaks in wide text; the
// terminal receives UTF-8.
//
// Standard output is one stdio stream for everything, so that wide console text and the
// narrow progress lines come out in the order they were printed, also into a file or a pipe.
#pragma once

#include <cstddef>

/// Writes count wide characters to standard output as UTF-8 in one write, and flushes so
/// that the text is out before anything that follows on standard error. Returns 1 on
/// success, 0 on failure (the convention of the console's own write call).
int writeConsoleWide(const wchar_t* text, size_t count);

/// Writes wide text to standard error as UTF-8.
void writeStderrWide(const wchar_t* text);

/// Writes one of the program's narrow messages to standard error. The program's narrow
/// messages are held as UTF-8, which is what the terminal shows.
void writeStderrNarrow(const char* text);
