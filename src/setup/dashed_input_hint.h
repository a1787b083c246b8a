// The lines that follow a message about the inputs when one of them is written as other
// programs write their options ("--hq", "-sc8"). Such a word is still an input, as any word
// that does not begin with "/" is; the lines say which option it looks like and which input
// the run takes, so that the mistake is seen before the file that cannot be opened.
#pragma once

#include "setup/settings.h"

/// Prints, for each input written with dashes, that it was taken as a file name and the
/// option meant; and, when a plain input was named as well, which input is converted.
/// Prints nothing when no input is written with dashes.
void printDashedInputHints(const ConversionSettings& settings);
