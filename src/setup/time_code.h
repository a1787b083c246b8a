// Time codes of the "/ss" and "/to" options: ss.ff, mm:ss.ff or hh:mm:ss.ff.
#pragma once

/// Exit status of the program after a malformed time code.
constexpr int kTimeCodeExitStatus = 1;

/// Reads text as a time in seconds into *seconds. A malformed text gets its message on
/// standard error and the result false; the program then ends with kTimeCodeExitStatus.
bool parseTimeCode(const wchar_t* text, double* seconds);
