// The English catalog po/en.po: the program formats each translation with the arguments of
// its Japanese text, so both must hold the same conversions in the same order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct CatalogEntry {
  std::string msgid;
  std::string msgstr;
};

// The text of a quoted PO string, its escapes undone.
std::string unquoted(const std::string& quoted) {
  std::string text;
  for (size_t i = quoted.find('"') + 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      text += quoted[i];
      continue;
    }
    ++i;
    text += quoted[i] == 'n' ? '\n' : quoted[i] == 't' ? '\t' : quoted[i];
  }
  return text;
}

// The entries of a PO file: msgid and msgstr, each continued on lines that are one quoted
// string; comments and obsolete entries are left out.
std::vector<CatalogEntry> readCatalog(const std::string& path) {
  std::vector<CatalogEntry> entries;
  std::ifstream file(path);
  std::string line;
  std::string* field = nullptr;
  while (std::getline(file, line)) {
    if (line.starts_with("msgid ")) {
      entries.push_back({});
      field = &entries.back().msgid;
    } else if (line.starts_with("msgstr ")) {
      field = entries.empty() ? nullptr : &entries.back().msgstr;
    } else if (!line.starts_with("\"")) {
      field = nullptr;
      continue;
    }
    if (field != nullptr) *field += unquoted(line);
  }
  return entries;
}

// The printf conversions of a format text, in order ("%ls", "%d", "%.3f"); a "%" that
// starts none (the usage text's "%で") is plain text.
std::vector<std::string> conversions(const std::string& format) {
  std::vector<std::string> found;
  for (size_t start = format.find('%'); start != std::string::npos;
       start = format.find('%', start + 1)) {
    size_t end = format.find_first_not_of("-+ #0", start + 1);
    end = format.find_first_not_of("0123456789*", end);
    if (end < format.size() && format[end] == '.')
      end = format.find_first_not_of("0123456789*", end + 1);
    end = format.find_first_not_of("hlLzjt", end);
    if (end >= format.size() || std::string_view("diouxXfFeEgGaAcsp%").find(format[end]) ==
                                    std::string_view::npos)
      continue;
    found.push_back(format.substr(start, end + 1 - start));
    start = end;
  }
  return found;
}

}  // namespace

TEST(MessageCatalog, TranslationsKeepTheConversionsOfTheirText) {
  const std::vector<CatalogEntry> entries =
      readCatalog(std::string(QVN_SOURCE_DIR) + "/po/en.po");
  ASSERT_GE(entries.size(), 50u);
  EXPECT_EQ(entries.front().msgid, "");  // the header
  size_t formats = 0;
  for (const CatalogEntry& entry : entries) {
    SCOPED_TRACE(entry.msgid);
    if (entry.msgid.empty()) continue;
    EXPECT_FALSE(entry.msgstr.empty());
    EXPECT_EQ(conversions(entry.msgstr), conversions(entry.msgid));
    // A message that ends its line ends it in English too.
    EXPECT_EQ(entry.msgstr.ends_with('\n'), entry.msgid.ends_with('\n'));
    if (!conversions(entry.msgid).empty()) ++formats;
  }
  EXPECT_GE(formats, 15u);
}
