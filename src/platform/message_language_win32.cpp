#include "platform/message_language.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/message_catalog.h"

namespace {

// The layout of a GNU .mo file (gettext's "The Format of GNU MO Files"): a header of 32-bit
// words, then two tables of (length, offset) pairs, the original texts sorted by their
// bytes and their translations in the same order. msgfmt writes it in the byte order of
// the machine that builds, little-endian like Windows on x86.
constexpr uint32_t kMoMagic = 0x950412DE;
constexpr size_t kMoCountOffset = 8;
constexpr size_t kMoOriginalsOffset = 12;
constexpr size_t kMoTranslationsOffset = 16;
constexpr size_t kMoHeaderBytes = 28;
constexpr size_t kMoEntryBytes = 8;

bool translated = false;

uint32_t catalogWord(size_t offset) {
  uint32_t word = 0;
  if (offset + sizeof word <= kEnglishCatalogBytes)
    std::memcpy(&word, kEnglishCatalog + offset, sizeof word);
  return word;
}

// The text of entry index in the table at table_offset; null when the entry lies outside
// the catalog.
const char* catalogText(size_t table_offset, uint32_t index) {
  const size_t entry = table_offset + size_t{index} * kMoEntryBytes;
  const uint32_t length = catalogWord(entry);
  const uint32_t offset = catalogWord(entry + 4);
  if (size_t{offset} + length >= kEnglishCatalogBytes) return nullptr;
  return reinterpret_cast<const char*>(kEnglishCatalog + offset);
}

}  // namespace

void chooseMessageLanguage() {
  translated = PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE &&
               kEnglishCatalogBytes >= kMoHeaderBytes && catalogWord(0) == kMoMagic;
}

bool messagesTranslated() { return translated; }

const char* translatedMessage(const char* message) {
  if (!translated) return message;
  const size_t originals = catalogWord(kMoOriginalsOffset);
  const size_t translations = catalogWord(kMoTranslationsOffset);
  uint32_t low = 0;
  uint32_t high = catalogWord(kMoCountOffset);
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const char* original = catalogText(originals, middle);
    if (original == nullptr) return message;
    const int order = std::strcmp(message, original);
    if (order == 0) {
      const char* translation = catalogText(translations, middle);
      return translation != nullptr && translation[0] != '\0' ? translation : message;
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return message;
}
