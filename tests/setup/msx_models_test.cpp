#include "setup/msx_models.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>

namespace {

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return text;
}

}  // namespace

TEST(MsxModels, FindsModelsByNameWhateverTheCase) {
  struct Case {
    const wchar_t* asked;
    const wchar_t* found;  // null: no model of that name
    int vdp_wait;
  } const kCases[] = {
      {L"FS-A1WSX", L"FS-A1WSX", 1}, {L"fs-a1gt", L"FS-A1GT", 1}, {L"Fs-A1wx", L"FS-A1WX", 1},
      {L"phc-35j", L"PHC-35J", 1},   {L"HB-F1XV", L"HB-F1XV", 0}, {L"hb-f1xdmk2", L"HB-F1XDmk2", 0},
      {L"c-bios", L"C-BIOS", 0},     {L"FS-A1", nullptr, 0},      {L"FS-A1WXX", nullptr, 0},
      {L"", nullptr, 0},             {L" FS-A1WX", nullptr, 0},
  };
  for (const Case& c : kCases) {
    const MsxModel* model = findMsxModel(c.asked);
    if (c.found == nullptr) {
      EXPECT_EQ(model, nullptr);
      continue;
    }
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::wstring(model->name), c.found);
    EXPECT_EQ(model->vdp_wait, c.vdp_wait);
    EXPECT_EQ(msxVdpWait(model), c.vdp_wait);
  }
  EXPECT_EQ(msxVdpWait(nullptr), kDefaultVdpWait);
}

// The wait follows from the MSX-ENGINE: one on every subtype, none without.
// Every name in the list finds its own model, and no two names differ only in case.
TEST(MsxModels, EachModelsWaitIsItsEnginesAndEveryNameIsListedOnce) {
  const std::wstring names = msxModelNames() + L", ";
  std::set<std::wstring> seen;
  int listed = 0;
  for (size_t begin = 0, end; (end = names.find(L", ", begin)) != std::wstring::npos;
       begin = end + 2) {
    const std::wstring name = names.substr(begin, end - begin);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ++listed;
    seen.insert(upper(name));
    const MsxModel* model = findMsxModel(name.c_str());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::wstring(model->name), name);
    const std::wstring engine = model->engine != nullptr ? model->engine : L"";
    if (engine.empty()) {
      EXPECT_EQ(model->vdp_wait, 0);
    } else {
      EXPECT_TRUE(engine == L"T9769A" || engine == L"T9769B" || engine == L"T9769C");
      EXPECT_EQ(model->vdp_wait, 1);
    }
    // Only Sony's MSX2 models of the line have a V9938.
    EXPECT_EQ(msxShowsScreen8Only(model), name == L"HB-F1XD" || name == L"HB-F1XDmk2");
  }
  EXPECT_GE(listed, 10);
  EXPECT_EQ(seen.size(), static_cast<size_t>(listed));
  EXPECT_EQ(describeMsxModel(*findMsxModel(L"FS-A1WX")),
            L"FS-A1WX (Panasonic, MSX-ENGINE T9769B, VDP wait 1)");
  EXPECT_EQ(describeMsxModel(*findMsxModel(L"HB-F1XV")),
            L"HB-F1XV (Sony, no MSX-ENGINE, VDP wait 0)");
  EXPECT_EQ(describeMsxModel(*findMsxModel(L"hb-f1xd")),
            L"HB-F1XD (Sony, no MSX-ENGINE, V9938, VDP wait 0)");
  EXPECT_FALSE(msxShowsScreen8Only(nullptr));
}

// The two families: the machines with an MSX-ENGINE and those without one, each named in full;
// the MSX2s with a V9938 only for a movie in screen 8.
TEST(MsxModels, NamesTheOtherFamily) {
  EXPECT_EQ(otherFamilyVdpWait(kDefaultVdpWait), 0);
  EXPECT_EQ(otherFamilyVdpWait(0), kDefaultVdpWait);
  EXPECT_EQ(msxFamilyNames(0, true), L"HB-F1XDJ, HB-F1XV, HC-95A, Expert-Turbo, C-BIOS");
  EXPECT_EQ(msxFamilyNames(0, false),
            L"HB-F1XDJ, HB-F1XV, HB-F1XD, HB-F1XDmk2, HC-95A, Expert-Turbo, C-BIOS");
  EXPECT_EQ(msxFamilyNames(1, false), msxFamilyNames(1, true));
  EXPECT_EQ(msxFamilyNames(1, true),
            L"FS-A1WSX, FS-A1ST, FS-A1GT, NIA-2001, FS-A1WX, FS-A1FX, PHC-35J, PHC-70FD, "
            L"PHC-70FD2, AX370");
}
