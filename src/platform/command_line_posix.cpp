/*
 * Turns the UTF-8 arguments into wide strings and passes the movie name and exit status through
 * unchanged.
 */
#include "platform/command_line.h"

#include "platform/wide_text.h"

std::vector<std::wstring> wideCommandLine(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  // A negative argc would become a huge size_t.
  arguments.reserve(argc > 0 ? argc : 0);
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8ToWide(argv[i]));
  return arguments;
}

const wchar_t* const kFolderSeparators = L"/";

std::wstring defaultMoviePath(const std::wstring&, const std::wstring& name) { return name; }

int exitStatusOf(int status) { return status; }
