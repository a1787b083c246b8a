/*
 * Sets one flag from the display language; while it is set, messages are looked up in the built-in
 * catalog.
 */
#include "platform/message_language.h"

#include <windows.h>

#include "platform/message_catalog.h"
#include "platform/mo_catalog.h"

namespace {

bool translated = false;

}  // namespace

void chooseMessageLanguage() {
  // PRIMARYLANGID drops the region bits: 0x0411 (Japanese, Japan) compares as 0x11.
  translated = PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE;
}

bool messagesTranslated() { return translated; }

const char* translatedMessage(const char* message) {
  if (!translated) return message;
  const char* translation = findInMoCatalog({kEnglishCatalog, kEnglishCatalogBytes}, message);
  return translation != nullptr ? translation : message;
}
