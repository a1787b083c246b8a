// The program's banner and its usage text.
#pragma once

/// The address printed on the banner's second line.
extern const wchar_t* const kHomePageAddress;

/// Prints the two banner lines.
void printBanner();

/// Prints how to call the program (program_name is argument 0) and the option list.
void printUsage(const wchar_t* program_name);

/// The option list: "option:" and one line per option.
extern const wchar_t* const kOptionList;
