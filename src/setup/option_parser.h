// The command line into the settings record.
#pragma once

#include "setup/settings.h"

/// Exit status of every reported failure (255 as the shell sees it).
constexpr int kFailureExitStatus = -1;
constexpr int kOptionsAccepted = 0;

/// Reads arguments 1 to argc - 1 into settings. Returns kOptionsAccepted, or the exit status
/// after the failure's message has been printed: kFailureExitStatus for an unknown option or
/// a refused "/size" value, kTimeCodeExitStatus for a malformed time code.
/// The settings keep pointers into the arguments, which must outlive them.
int parseOptions(int argc, const wchar_t* const* argv, ConversionSettings& settings);

/// An option's integer value: leading white space, an optional sign and decimal digits up
/// to the first other character; no digits give 0, a number out of range its nearest limit.
int32_t readOptionInteger(const wchar_t* text);
