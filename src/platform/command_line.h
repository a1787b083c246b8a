// The wide command line of the program, made from the bytes that the process received.
#pragma once

#include <string>
#include <vector>

/// The arguments as wide text, argument 0 included. They are decoded as UTF-8 whatever the
/// locale; bytes that are not UTF-8 are kept (see utf8ToWide), so no file name is lost.
std::vector<std::wstring> wideCommandLine(int argc, char** argv);
