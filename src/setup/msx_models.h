// The MSX2+ models that play movies, and how long each holds an instruction that writes a
// VDP port.
//
// An MSX inserts one wait state into every opcode fetch. Beyond that, the MSX-ENGINE chip
// (Toshiba T9769) that joins the Z80 to the VDP on most MSX2+ and turboR machines stretches
// every access to the VDP's ports by one wait state, whatever its subtype; machines without
// one add none. The movie's stream is charged one, the common case, by default; a movie made
// for a model without an MSX-ENGINE is charged none, so that its samples and page flips keep
// time there.
#pragma once

#include <string>

/// The VDP port wait that movies are charged unless a model is named.
constexpr int kDefaultVdpWait = 1;

struct MsxModel {
  /// The model's name as printed on the machine.
  const wchar_t* name;
  const wchar_t* maker;
  /// The MSX-ENGINE that sits between the Z80 and the VDP (L"T9769A" and so on), or null
  /// for none.
  const wchar_t* engine;
  /// Wait states added to every instruction that writes a VDP port.
  int vdp_wait;
  /// The model is an MSX2 with a V9938, which has no YJK colours: screen 8 only.
  bool v9938 = false;
};

/// The model of that name, matched without regard to case; null when none has it.
const MsxModel* findMsxModel(const wchar_t* name);

/// The model in one line: "FS-A1WX (Panasonic, MSX-ENGINE T9769B, VDP wait 1)", with
/// ", V9938" before the wait for an MSX2.
std::wstring describeMsxModel(const MsxModel& model);

/// The VDP wait of the model, or kDefaultVdpWait for none (null).
int msxVdpWait(const MsxModel* model);

/// True when the model (null for none) cannot show a screen 12 movie.
bool msxShowsScreen8Only(const MsxModel* model);

/// The names of all models, separated by ", ", for the message that refuses an unknown one.
std::wstring msxModelNames();

/// The VDP wait of the other family: the machines without an MSX-ENGINE for those with one,
/// and the other way round.
int otherFamilyVdpWait(int vdp_wait);

/// The names of the models with that VDP wait, separated by ", "; the MSX2s with a V9938 only
/// when screen 8 is all that the movie needs.
std::wstring msxFamilyNames(int vdp_wait, bool screen12);
