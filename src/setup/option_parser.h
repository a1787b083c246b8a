// The command line into the settings record.
#pragma once

#include <cstdint>
#include <string>

#include "setup/settings.h"

/// Exit status of every reported failure (255 as the shell sees it).
constexpr int kFailureExitStatus = -1;
constexpr int kOptionsAccepted = 0;

/// Reads arguments 1 to argc - 1 into settings. Returns kOptionsAccepted, or the exit status
/// after the failure's message has been printed: kFailureExitStatus for an unknown option or
/// a refused "/size" value, kTimeCodeExitStatus for a malformed time code.
/// An argument that asks for the usage text (usage_text.h) ends the reading there, with
/// usage_asked set. The settings keep pointers into the arguments, which must outlive them.
int parseOptions(int argc, const wchar_t* const* argv, ConversionSettings& settings);

/// The option that an argument written in the manner of other programs names: "/hq" for
/// "--hq" or "-hq", when what follows the one or two dashes is an option's name as options
/// are matched (whole, case-sensitively); "/out" for "-o" and "--output". Null for any other
/// argument.
const wchar_t* dashedOptionWord(const wchar_t* argument);

/// The option word that an argument is when its capital letters are made small ("/sc8" for
/// "/SC8"); null when it is none.
const wchar_t* optionInOtherCase(const wchar_t* argument);

/// An option's integer value: leading white space, an optional sign and decimal digits up
/// to the first other character; no digits give 0, a number out of range its nearest limit.
int32_t readOptionInteger(const wchar_t* text);

/// A "/size" value "x,y" into width and height. Refused (false) when it has no second piece
/// or y is -1; shown is then the value as far as its first piece reaches, for the message.
bool readSizeValue(const wchar_t* value, int32_t& width, int32_t& height, std::wstring& shown);

/// A "/scale" percentage n into scale as n / 100; a percentage above 100 leaves scale as it
/// was.
void applyScaleValue(const wchar_t* value, double& scale);
