/*
 * Widens the path with utf8ToWide and the mode char by char, enough for ASCII.
 */
#include "platform/open_file.h"

#include "platform/wide_text.h"

std::FILE* openFile(const std::string& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(utf8ToWide(path).c_str(), wide_mode.c_str());
}
