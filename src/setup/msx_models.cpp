#include "setup/msx_models.h"

#include <cwctype>

namespace {

// Every T9769 adds one wait cycle to a VDP I/O, whatever its subtype, as the openMSX team
// measured on real machines ("extensively tested by several people with several tools":
// openMSX issue #989 and its commits of February 2026, first for subtype B, then for every
// subtype; openMSX 18.0 still gave subtypes A and B two). A machine without one adds none.
constexpr int kEngineWait = 1;
constexpr int kNoEngineWait = 0;
static_assert(kEngineWait == kDefaultVdpWait, "default movies are timed for the MSX-ENGINE");

// The machines with a V9958, and Sony's MSX2 of the same line with a V9938 (screen 8 only,
// as openMSX's machine descriptions give their VDP), by MSX-ENGINE.
constexpr MsxModel kMsxModels[] = {
    {L"FS-A1WSX", L"Panasonic", L"T9769C", kEngineWait},
    {L"FS-A1ST", L"Panasonic", L"T9769C", kEngineWait},
    {L"FS-A1GT", L"Panasonic", L"T9769C", kEngineWait},
    {L"NIA-2001", L"Aucnet", L"T9769C", kEngineWait},
    {L"FS-A1WX", L"Panasonic", L"T9769B", kEngineWait},
    {L"FS-A1FX", L"Panasonic", L"T9769B", kEngineWait},
    {L"PHC-35J", L"Sanyo", L"T9769A", kEngineWait},
    {L"PHC-70FD", L"Sanyo", L"T9769A", kEngineWait},
    {L"PHC-70FD2", L"Sanyo", L"T9769A", kEngineWait},
    {L"AX370", L"Al Alamiah", L"T9769A", kEngineWait},
    {L"HB-F1XDJ", L"Sony", nullptr, kNoEngineWait},
    {L"HB-F1XV", L"Sony", nullptr, kNoEngineWait},
    {L"HB-F1XD", L"Sony", nullptr, kNoEngineWait, true},
    {L"HB-F1XDmk2", L"Sony", nullptr, kNoEngineWait, true},
    {L"HC-95A", L"Victor", nullptr, kNoEngineWait},
    {L"Expert-Turbo", L"CIEL", nullptr, kNoEngineWait},
    {L"C-BIOS", L"C-BIOS", nullptr, kNoEngineWait},
};

bool sameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
    if (std::towupper(static_cast<wint_t>(*a)) != std::towupper(static_cast<wint_t>(*b)))
      return false;
  }
  return *a == *b;
}

}  // namespace

const MsxModel* findMsxModel(const wchar_t* name) {
  for (const MsxModel& model : kMsxModels) {
    if (sameNameIgnoringCase(model.name, name)) return &model;
  }
  return nullptr;
}

std::wstring describeMsxModel(const MsxModel& model) {
  std::wstring text = std::wstring(model.name) + L" (" + model.maker + L", ";
  text += model.engine != nullptr ? std::wstring(L"MSX-ENGINE ") + model.engine
                                  : std::wstring(L"no MSX-ENGINE");
  if (model.v9938) text += L", V9938";
  return text + L", VDP wait " + std::to_wstring(model.vdp_wait) + L")";
}

int msxVdpWait(const MsxModel* model) {
  return model != nullptr ? model->vdp_wait : kDefaultVdpWait;
}

bool msxShowsScreen8Only(const MsxModel* model) { return model != nullptr && model->v9938; }

namespace {

/// The names of the models that keep says to keep, separated by ", ".
template <typename Keep>
std::wstring joinedModelNames(Keep keep) {
  std::wstring names;
  for (const MsxModel& model : kMsxModels) {
    if (!keep(model)) continue;
    if (!names.empty()) names += L", ";
    names += model.name;
  }
  return names;
}

}  // namespace

std::wstring msxModelNames() {
  return joinedModelNames([](const MsxModel&) { return true; });
}

int otherFamilyVdpWait(int vdp_wait) {
  return vdp_wait == kEngineWait ? kNoEngineWait : kEngineWait;
}

std::wstring msxFamilyNames(int vdp_wait, bool screen12) {
  return joinedModelNames([vdp_wait, screen12](const MsxModel& model) {
    return model.vdp_wait == vdp_wait && !(screen12 && model.v9938);
  });
}
