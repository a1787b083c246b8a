// The language of the program's messages. The program's own texts are Japanese; a user
// whose system speaks another language gets them in English.
//
// On Linux the locale decides (LC_ALL, LC_MESSAGES, LANG, the first that is set): Japanese
// under a "ja" locale and under C or POSIX (the texts that scripts have always seen), English
// under any other, also when that locale is not installed on the machine. The English texts
// come from the "en" catalog of GNU gettext, compiled from po/en.po at build time, which
// gettext serves when the user's locale is installed and the program reads itself when it
// is not. On Windows the user's display language decides (Japanese or not), and the same
// catalog is compiled into the program.
#pragma once

#include <string_view>

/// Chooses the language from the user's settings and opens the English catalog when it is
/// needed. Called once at the start, before any message and before any thread.
void chooseMessageLanguage();

/// True when the messages are translated (English), false when they are the program's own
/// Japanese texts.
bool messagesTranslated();

/// The chosen language's text of message, a UTF-8 text of the program's own (Japanese): its
/// English translation, or message itself when the messages are Japanese or the catalog has
/// no translation of it. The text returned lives as long as the program.
const char* translatedMessage(const char* message);

/// True when a locale of this name (a value of LC_ALL, LC_MESSAGES or LANG) shows the
/// program's own Japanese texts: a "ja" locale, C or POSIX, or none at all.
bool localeKeepsJapanese(std::string_view locale_name);
