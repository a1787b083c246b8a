#include "platform/command_line.h"

#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/console_output.h"
#include "platform/message_language.h"
#include "platform/wide_text.h"

namespace {

// A console that no other process shares was made for this program: Explorer starts a
// console program in a new window, which closes the moment the program ends. One opened
// from cmd.exe or PowerShell is shared with the shell.
bool hasConsoleOfItsOwn() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// The window's last words: readable until the user presses a key.
extern "C" void waitForKeyAtExit() {
  const std::wstring press_any_key = utf8ToWide(translatedMessage("\n何かキーを押すと終了します\n"));
  writeConsoleWide(press_any_key.c_str(), press_any_key.size());
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  _getwch();
}

}  // namespace

std::vector<std::wstring> wideCommandLine(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (hasConsoleOfItsOwn()) std::atexit(waitForKeyAtExit);
  std::vector<std::wstring> arguments;
  arguments.reserve(argc > 0 ? argc : 0);
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
  return arguments;
}

const wchar_t* const kFolderSeparators = L"\\/:";

std::wstring defaultMoviePath(const std::wstring& input_path, const std::wstring& name) {
  if (!hasConsoleOfItsOwn()) return name;
  const size_t separator = input_path.find_last_of(kFolderSeparators);
  if (separator == std::wstring::npos) return name;
  return input_path.substr(0, separator + 1) + name;
}

int exitStatusOf(int status) { return status & 0xFF; }
