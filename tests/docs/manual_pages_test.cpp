// The manual pages docs/qvnconv.1 and docs/qvnplay.1: man renders them at 80 columns without
// a warning, and each describes every option that its program's usage text lists.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/wide_text.h"
#include "qvnplay/play_options.h"
#include "setup/usage_text.h"
#include "support/run_program.h"

namespace {

struct Case {
  const char* page;     // below the source folder
  std::wstring usage;   // the program's usage text (its option list)
};

const Case kCases[] = {
    {"docs/qvnconv.1", optionList()},
    {"docs/qvnplay.1", kPlayUsageFormat},
};

std::string pagePath(const Case& c) { return std::string(QVN_SOURCE_DIR) + "/" + c.page; }

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The option words of a usage text: every word of the form /letters-and-digits.
std::set<std::string> usageOptionWords(const std::wstring& usage) {
  std::set<std::string> words;
  std::istringstream text(wideToUtf8(usage));
  std::string word;
  while (text >> word) {
    while (!word.empty() && word.back() == ',') word.pop_back();
    const bool option = word.size() > 1 && word[0] == '/' &&
                        word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 1) ==
                            std::string::npos;
    if (option) words.insert(word);
  }
  return words;
}

/// The words set in bold at the start of a line of the page (.B /out, .BI /out " filename"):
/// where options are named.
std::set<std::string> boldWords(const std::string& page) {
  std::set<std::string> words;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string macro, word;
    if (fields >> macro >> word && (macro == ".B" || macro == ".BI")) words.insert(word);
  }
  return words;
}

/// The columns that a line takes on a terminal: two for the wide characters of East Asian
/// scripts (kana, kanji, full-width forms), one for the others.
size_t terminalColumns(const std::string& utf8_line) {
  size_t columns = 0;
  for (wchar_t c : utf8ToWide(utf8_line)) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6);
    columns += wide ? 2 : 1;
  }
  return columns;
}

}  // namespace

TEST(ManualPages, RenderWithoutAWarningAtEightyColumns) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.page);
    const ProgramResult man = runProgram(
        "/bin/sh", {"-c", "LC_ALL=C.UTF-8 MANWIDTH=80 exec man --warnings -l \"$0\"", pagePath(c)});
    ASSERT_EQ(man.status, 0) << man.err << "\n(man comes with the package man-db)";
    EXPECT_EQ(man.err, "");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "EXAMPLES", "FILES", "SEE ALSO"})
      EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    std::istringstream lines(man.out);
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_LE(terminalColumns(line), 80u) << line;
    }
  }
}

TEST(ManualPages, NameEveryOptionOfTheUsageText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.page);
    const std::set<std::string> named = boldWords(readText(pagePath(c)));
    const std::set<std::string> options = usageOptionWords(c.usage);
    EXPECT_GE(options.size(), 9u);
    for (const std::string& option : options) EXPECT_EQ(named.count(option), 1u) << option;
  }
}
