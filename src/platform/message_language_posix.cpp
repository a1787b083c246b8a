#include "platform/message_language.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mo_catalog.h"

namespace {

constexpr const char* kTextDomain = "qvnconv";
constexpr const char* kCatalogFile = "/en/LC_MESSAGES/qvnconv.mo";
// Where the catalogs are, seen from the program's folder: installed (bin beside
// share/locale, whatever the prefix), or in the build folder, where CMake puts them
// beside the programs.
const char* const kCatalogFolders[] = {"/../share/locale", "/locale"};

bool translated = false;
// The messages are looked up by gettext, which needs the user's locale to be installed, or
// else in catalog_bytes, the catalog file as the program read it.
bool through_gettext = false;
std::vector<unsigned char> catalog_bytes;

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
  const std::string folder = catalogFolder();
  // The messages alone follow the user's locale: numbers keep the C locale's point. gettext
  // reads the catalog of the language that LANGUAGE names, the one that the program has.
  if (std::setlocale(LC_MESSAGES, "") != nullptr) {
    setenv("LANGUAGE", "en", 1);
    bindtextdomain(kTextDomain, folder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    through_gettext = true;
    return;
  }
  // A locale that the machine has not generated leaves the process in the C locale, under
  // which gettext translates nothing (and the C library of Debian 13 treats C.UTF-8 the
  // same): the program then looks its messages up in the catalog file itself.
  std::ifstream file(folder + kCatalogFile, std::ios::binary);
  catalog_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool messagesTranslated() { return translated; }

const char* translatedMessage(const char* message) {
  if (!translated) return message;
  if (through_gettext) return dgettext(kTextDomain, message);
  const char* translation = findInMoCatalog(catalog_bytes, message);
  return translation != nullptr ? translation : message;
}
