// Wide-text console output, through which every wide message of the program goes, and the
// user's language's text of each message.
#pragma once

#include <string>

/// Room for the formatted text of one consolePrint call, terminator included.
constexpr int kConsoleBufferChars = 1024;

/// Formats like wprintf ("%ls" takes a wide string, "%d" an int, "%.3f" a double) into at
/// most 1023 characters and writes them to the console in one write. A longer text is cut
/// to its first 1023 characters. Returns the write's result (1 written, 0 failed).
int consolePrint(const wchar_t* format, ...);

/// The text that consolePrint would print, as a string (empty when it cannot be formatted).
std::wstring formatMessage(const wchar_t* format, ...);

/// Prints a message that says why the conversion of an input failed, as consolePrint does,
/// and keeps its text for the summary that ends a run on several inputs.
int printFailure(const wchar_t* format, ...);

/// The same for a narrow message (UTF-8) that goes to standard error (writeStderrNarrow).
void printFailureToStderr(const char* text);

/// The texts of the failure messages printed since the last call, in order; and forgets them.
/// Safe on any thread, as printing them is.
std::wstring takeFailureMessages();

/// The text of one of the program's messages (its own Japanese text, marked for the catalog
/// by this call) in the user's language: its English translation when the messages are
/// English (platform/message_language.h), else message itself. The text returned lives as
/// long as the program. Safe on any thread.
const wchar_t* tr(const wchar_t* message);

/// The same for a narrow message held as UTF-8.
const char* tr(const char* message);

/// Marks a message that is kept in a table for the catalog; tr() translates it where it is
/// used.
constexpr const wchar_t* translatable(const wchar_t* message) { return message; }
