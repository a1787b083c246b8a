// The wide command line of the program, and what the program's start and end mean for the
// window that it runs in.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
/// The arguments as Windows gives them to wmain, argument 0 included. Standard output and
/// standard error are set to pass bytes unchanged (no CR before each LF), as on Linux. When
/// the program has a console window of its own, which it has when a file was dropped onto it
/// in Explorer, the window waits for a key at the end, so that what it said can be read.
std::vector<std::wstring> wideCommandLine(int argc, wchar_t** argv);
#else
/// The arguments as wide text, argument 0 included. They are decoded as UTF-8 whatever the
/// locale; bytes that are not UTF-8 are kept (see utf8ToWide), so no file name is lost.
std::vector<std::wstring> wideCommandLine(int argc, char** argv);
#endif

/// The characters that end a folder's name in a path: "/"; on Windows "\\", "/" and the
/// ":" of a drive. The first is the one that joins a folder and a name.
extern const wchar_t* const kFolderSeparators;

/// The movie file's path when the command line names none: name in the current folder. A
/// program that has a window of its own was started from Explorer, whose current folder is
/// none that the user chose: the movie goes beside the input video there.
std::wstring defaultMoviePath(const std::wstring& input_path, const std::wstring& name);

/// The status that the program ends with, as the shell shows it: the low 8 bits, so that a
/// failure (-1) is 255. Linux keeps only those bits anyway; Windows would pass the whole
/// number on (%ERRORLEVEL% -1).
int exitStatusOf(int status);
