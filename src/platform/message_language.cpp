#include "platform/message_language.h"

bool localeKeepsJapanese(std::string_view locale_name) {
  // "C.UTF-8" is the C locale with UTF-8 characters: what a container or a service often
  // runs under without anybody having chosen a language.
  return locale_name.empty() || locale_name == "C" || locale_name == "POSIX" ||
         locale_name.starts_with("C.") || locale_name.starts_with("ja");
}
