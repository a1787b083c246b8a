#include "platform/mo_catalog.h"

#include <cstdint>
#include <cstring>

namespace {

// The layout of a .mo file (gettext's "The Format of GNU MO Files"): a header of 32-bit
// words, then two tables of (length, offset) pairs, the original texts sorted by their
// bytes and their translations in the same order, each text followed by a zero byte.
// msgfmt writes it in the byte order of the machine that builds, little-endian here and on
// Windows on x86.
constexpr uint32_t kMoMagic = 0x950412DE;
constexpr size_t kMoCountOffset = 8;
constexpr size_t kMoOriginalsOffset = 12;
constexpr size_t kMoTranslationsOffset = 16;
constexpr size_t kMoHeaderBytes = 28;
constexpr size_t kMoEntryBytes = 8;

uint32_t catalogWord(std::span<const unsigned char> catalog, size_t offset) {
  uint32_t word = 0;
  if (offset + sizeof word <= catalog.size())
    std::memcpy(&word, catalog.data() + offset, sizeof word);
  return word;
}

// The text of entry index in the table at table_offset; null when it lies outside the
// catalog or lacks its zero byte.
const char* catalogText(std::span<const unsigned char> catalog, size_t table_offset,
                        uint32_t index) {
  const size_t entry = table_offset + size_t{index} * kMoEntryBytes;
  const size_t length = catalogWord(catalog, entry);
  const size_t offset = catalogWord(catalog, entry + 4);
  if (offset + length >= catalog.size() || catalog[offset + length] != 0) return nullptr;
  return reinterpret_cast<const char*>(catalog.data() + offset);
}

}  // namespace

const char* findInMoCatalog(std::span<const unsigned char> catalog, const char* message) {
  // The empty text is the catalog's header (its charset, its language), no message.
  if (message[0] == '\0') return nullptr;
  if (catalog.size() < kMoHeaderBytes || catalogWord(catalog, 0) != kMoMagic) return nullptr;
  const size_t originals = catalogWord(catalog, kMoOriginalsOffset);
  const size_t translations = catalogWord(catalog, kMoTranslationsOffset);
  uint32_t low = 0;
  uint32_t high = catalogWord(catalog, kMoCountOffset);
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const char* original = catalogText(catalog, originals, middle);
    if (original == nullptr) return nullptr;
    const int order = std::strcmp(message, original);
    if (order == 0) {
      const char* translation = catalogText(catalog, translations, middle);
      return translation != nullptr && translation[0] != '\0' ? translation : nullptr;
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}
