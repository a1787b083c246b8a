// Time codes of the "/ss" and "/to" options: ss.ff, mm:ss.ff or hh:mm:ss.ff.
#pragma once

#include <string>

/// Exit status of the program after a malformed time code.
constexpr int kTimeCodeExitStatus = 1;

/// Reads text as a time in seconds into *seconds. A malformed text gets its message on
/// standard error and the result false; the program then ends with kTimeCodeExitStatus.
bool parseTimeCode(const wchar_t* text, double* seconds);

/// A time of at least 0 seconds as "/ss" and "/to" take it, hh:mm:ss.ff: 14.25 s is
/// "00:00:14.25". The hundredths are cut, not rounded, so the text never lies past the time.
std::wstring timeCodeText(double seconds);
