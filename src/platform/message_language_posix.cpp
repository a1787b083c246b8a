#include "platform/message_language.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kTextDomain = "qvnconv";
constexpr const char* kCatalogFile = "/en/LC_MESSAGES/qvnconv.mo";
// Where the catalogs are, seen from the program's folder: installed (bin beside
// share/locale, whatever the prefix), or in the build folder, where CMake puts them
// beside the programs.
const char* const kCatalogFolders[] = {"/../share/locale", "/locale"};

bool translated = false;

/// The locale that the messages follow, by POSIX's order of the variables; empty when none
/// is set.
std::string_view messageLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

std::string programFolder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return ".";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

std::string catalogFolder() {
  const std::string program = programFolder();
  for (const char* relative : kCatalogFolders) {
    const std::string folder = program + relative;
    if (access((folder + kCatalogFile).c_str(), R_OK) == 0) return folder;
  }
  return program + kCatalogFolders[0];
}

}  // namespace

void chooseMessageLanguage() {
  if (localeKeepsJapanese(messageLocaleName())) return;
  translated = true;
  // gettext reads the catalog of the locale's language, and none at all under the C
  // locale, which is what the process has when the user's locale is not installed. The
  // messages alone follow the user (numbers keep the C locale's point), C.UTF-8 stands in
  // for a locale that is missing, and LANGUAGE names the one catalog that the program has.
  if (std::setlocale(LC_MESSAGES, "") == nullptr) std::setlocale(LC_MESSAGES, "C.UTF-8");
  setenv("LANGUAGE", "en", 1);
  bindtextdomain(kTextDomain, catalogFolder().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

bool messagesTranslated() { return translated; }

const char* translatedMessage(const char* message) {
  return translated ? dgettext(kTextDomain, message) : message;
}
