/*
 * Checks which locale names leave the messages in Japanese, and that a message comes back
 * unchanged while no language is chosen.
 */
#include "platform/message_language.h"

#include <gtest/gtest.h>

TEST(MessageLanguage, KeepsJapaneseForJapaneseAndForTheCLocale) {
  // Matching is case-sensitive and by whole language code: Cs_CZ and c do not pass for C, nor
  // jv_ID for ja.
  const struct Case {
    const char* locale;
    bool japanese;
  } kCases[] = {
      {"", true},
      {"C", true},
      {"POSIX", true},
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"ja", true},
      {"ja_JP.UTF-8", true},
      {"ja_JP.eucJP", true},
      {"en_US.UTF-8", false},
      {"de_DE.UTF-8", false},
      {"en", false},
      {"Cs_CZ", false},
      {"jv_ID", false},
      {"c", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(localeKeepsJapanese(c.locale), c.japanese);
  }
}

// Until a language is chosen, as in these tests, the messages are the program's own.
TEST(MessageLanguage, GivesTheProgramsOwnTextsUntilALanguageIsChosen) {
  EXPECT_FALSE(messagesTranslated());
  const char* const message = "無効なオプションです:%ls\n";
  // Compares pointers, not text: the very same string must come back.
  EXPECT_EQ(translatedMessage(message), message);
}
