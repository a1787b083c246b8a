/*
 * Looks up messages in the compiled English catalog, read from disk as raw bytes, then in damaged
 * copies of it, where the lookup must find nothing.
 */
#include "platform/mo_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The English catalog that the build compiled from po/en.po.
std::vector<unsigned char> englishCatalog() {
  // A file that cannot be opened gives an empty vector and no error, so both tests check the size
  // first.
  std::ifstream file(QVN_ENGLISH_CATALOG, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A null result becomes "(none)", so a missing translation can be compared and printed like any
// other text.
std::string found(const std::vector<unsigned char>& catalog, const char* message) {
  const char* translation = findInMoCatalog(catalog, message);
  return translation == nullptr ? "(none)" : translation;
}

}  // namespace

TEST(MoCatalog, FindsTheTranslationOfEveryKindOfMessage) {
  const std::vector<unsigned char> catalog = englishCatalog();
  ASSERT_GT(catalog.size(), 1000u);
  const struct Case {
    const char* message;
    const char* translation;
  } kCases[] = {
      {"無効なオプションです:%ls\n", "invalid option: %ls\n"},
      {"ビデオ", "video"},
      {"使用方法:\n%ls <入力動画ファイル> [option]\n", "usage:\n%ls <input video file> [option]\n"},
      {"\n何かキーを押すと終了します\n", "\npress any key to close this window\n"},
      {"無効なオプションです:%ls", "(none)"},  // one byte short of a message
      {"source:%dx%d@%.3ffps\n", "(none)"},     // the same in both languages
      {"", "(none)"},                           // the catalog's header is no message
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(found(catalog, c.message), c.translation);
  }
}

TEST(MoCatalog, FindsNothingInWhatIsNoCatalog) {
  std::vector<unsigned char> catalog = englishCatalog();
  // The slices below reach 40 bytes into the catalog and would run past the end of a shorter one.
  ASSERT_GT(catalog.size(), 1000u);
  // Three bytes are too few for the four-byte magic number; forty hold the 28-byte header of the
  // MO format but not all of the string tables it points to.
  const std::vector<unsigned char> kNotCatalogs[] = {
      {},
      {0xDE, 0x12, 0x04},
      std::vector<unsigned char>(catalog.begin() + 4, catalog.end()),  // no magic number
      std::vector<unsigned char>(catalog.begin(), catalog.begin() + 40),  // cut short
  };
  for (const std::vector<unsigned char>& bytes : kNotCatalogs) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(found(bytes, "無効なオプションです:%ls\n"), "(none)");
  }
}
