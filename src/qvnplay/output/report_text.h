// The text of the player's report: the lines that the run, the comparison and the sound
// figures add to it are built with printf-style formats.
#pragma once

#include <string>

/// Appends printf-style text, at most 511 characters of it, to text.
void appendFormat(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
