// Wide-text console output, through which every wide message of the program goes.
#pragma once

/// Room for the formatted text of one consolePrint call, terminator included.
constexpr int kConsoleBufferChars = 1024;

/// Formats like wprintf ("%ls" takes a wide string, "%d" an int, "%.3f" a double) into at
/// most 1023 characters and writes them to the console in one write. A longer text is cut
/// to its first 1023 characters. Returns the write's result (1 written, 0 failed).
int consolePrint(const wchar_t* format, ...);
