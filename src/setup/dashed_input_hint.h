// The line that follows a message about an input when it is written as other programs write
// their options ("--hq", "-sc8", "-o"). Such a word is still an input, as any word that does
// not begin with "/" is; the line says which option it looks like, so that the mistake is
// seen beside the file that cannot be opened.
#pragma once

/// Prints, when the input is written with dashes as an option, that it was taken as a file
/// name and the option meant. Returns false, printing nothing, for any other input.
bool printDashedInputHint(const wchar_t* input);
