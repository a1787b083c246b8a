// The program's banner and its usage text.
#pragma once

#include <string>

/// The address printed on the banner's second line.
extern const wchar_t* const kHomePageAddress;

/// Prints the two banner lines.
void printBanner();

/// Prints how to call the program (program_name is argument 0), the option list and a line on
/// several inputs, in the user's language.
void printUsage(const wchar_t* program_name);

/// The option list in the user's language: "option:" and one line per option.
std::wstring optionList();

/// True for the arguments that ask for the usage text: --help, -h and /?.
bool asksForUsage(const wchar_t* argument);
