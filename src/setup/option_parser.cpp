#include "setup/option_parser.h"

#include <climits>
#include <cwchar>
#include <string>

#include "setup/console.h"
#include "setup/time_code.h"
#include "setup/usage_text.h"

namespace {

enum class Option {
  None, Sc8, Scale, Size, Out, Start, Ss, End, To, Cmt, Aspect, Vol, Loud, Hq, Blit, Vf, Msx,
  FiftyHz
};

// takes_value decides the route: true sends the next argument to applyValue, false calls applyFlag
// at once. A new option needs its table entry and a case in the matching function.
struct OptionWord {
  const wchar_t* word;
  Option option;
  bool takes_value;
};

// Compared in this order, whole and case-sensitively.
constexpr OptionWord kOptionWords[] = {
    {L"/sc8", Option::Sc8, false},   {L"/scale", Option::Scale, true},
    {L"/size", Option::Size, true},  {L"/out", Option::Out, true},
    {L"/start", Option::Start, true}, {L"/ss", Option::Ss, true},
    {L"/end", Option::End, true},    {L"/to", Option::To, true},
    {L"/cmt", Option::Cmt, true},    {L"/a", Option::Aspect, false},
    {L"/vol", Option::Vol, false},   {L"/loud", Option::Loud, false},
    {L"/hq", Option::Hq, false},     {L"/vf", Option::Vf, true},
    {L"/msx", Option::Msx, true},    {L"/blit", Option::Blit, false},
    {L"/50hz", Option::FiftyHz, false},
};

constexpr int kLargestScalePercent = 100;  // a larger "/scale" is ignored

/// An option that other programs name otherwise, by the name that follows their dashes.
struct OtherProgramsName {
  const wchar_t* name;
  const wchar_t* word;
};

// Compilers, curl and most converters name their output file so.
constexpr OtherProgramsName kOtherProgramsNames[] = {
    {L"o", L"/out"},
    {L"output", L"/out"},
};

// The pointer leads into the constant table, so it stays valid; null means that the word is no
// option.
const OptionWord* findOptionWord(const wchar_t* argument) {
  for (const OptionWord& entry : kOptionWords) {
    if (std::wcscmp(argument, entry.word) == 0) return &entry;
  }
  return nullptr;
}

/// Takes an argument as an input; the last one named is the input of a run on one.
void takeInput(const wchar_t* argument, ConversionSettings& settings) {
  settings.input_path = argument;
  settings.inputs.push_back(argument);
}

// Options begin with "/", and so does every absolute path here. A word that is no option
// but holds a second "/" (/home/me/clip.mp4) names a file.
bool isAbsolutePath(const wchar_t* argument) {
  // The first test also guards the second: after a "/" there is at least the terminator, so
  // argument + 1 can be read.
  return argument[0] == L'/' && std::wcschr(argument + 1, L'/') != nullptr;
}

// Applies "x,y", or prints why it is refused.
int applySize(const wchar_t* value, ConversionSettings& settings) {
  std::wstring shown;
  if (!readSizeValue(value, settings.output_width, settings.output_height, shown)) {
    consolePrint(tr(L"無効なサイズ指定です:%ls"), shown.c_str());
    return kFailureExitStatus;
  }
  return kOptionsAccepted;
}

// Names the model that the movie is timed for, or prints the models there are.
int applyMsxModel(const wchar_t* value, ConversionSettings& settings) {
  settings.msx_model = findMsxModel(value);
  if (settings.msx_model == nullptr) {
    consolePrint(tr(L"不明な機種です:%ls\n機種:%ls\n"), value, msxModelNames().c_str());
    return kFailureExitStatus;
  }
  return kOptionsAccepted;
}

int applyValue(Option option, const wchar_t* value, ConversionSettings& settings) {
  switch (option) {
    case Option::Scale: applyScaleValue(value, settings.scale); return kOptionsAccepted;
    case Option::Size: return applySize(value, settings);
    case Option::Out: settings.output_path = value; return kOptionsAccepted;
    case Option::Start: settings.start_frame = readOptionInteger(value); return kOptionsAccepted;
    case Option::End: settings.end_frame = readOptionInteger(value); return kOptionsAccepted;
    case Option::Ss:
      return parseTimeCode(value, &settings.start_time) ? kOptionsAccepted : kTimeCodeExitStatus;
    case Option::To:
      return parseTimeCode(value, &settings.end_time) ? kOptionsAccepted : kTimeCodeExitStatus;
    case Option::Cmt: settings.comment = value; return kOptionsAccepted;
    case Option::Vf: settings.video_filter = value; return kOptionsAccepted;
    case Option::Msx: return applyMsxModel(value, settings);
    default: return kOptionsAccepted;
  }
}

void applyFlag(Option option, ConversionSettings& settings) {
  if (option == Option::Sc8) settings.screen8 = true;
  if (option == Option::Aspect) settings.aspect_correction = true;
  if (option == Option::Vol) settings.normalize_volume = true;
  if (option == Option::Loud) settings.loudness_correction = true;
  if (option == Option::Hq) settings.hq = true;
  // The copies are planned by the encoder of "/hq", so "/blit" brings it along.
  if (option == Option::Blit) settings.hq = settings.blit = true;
  if (option == Option::FiftyHz) settings.video_field = k50HzField;
}

}  // namespace

const wchar_t* dashedOptionWord(const wchar_t* argument) {
  const wchar_t* name = argument;
  for (int dash = 0; dash < 2 && *name == L'-'; ++dash) ++name;
  if (name == argument || *name == L'-') return nullptr;
  for (const OptionWord& entry : kOptionWords) {
    if (std::wcscmp(name, entry.word + 1) == 0) return entry.word;
  }
  for (const OtherProgramsName& other : kOtherProgramsNames) {
    if (std::wcscmp(name, other.name) == 0) return other.word;
  }
  return nullptr;
}

const wchar_t* optionInOtherCase(const wchar_t* argument) {
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  for (const OptionWord& entry : kOptionWords) {
    size_t i = 0;
    while (argument[i] != L'\0' && lower(argument[i]) == entry.word[i]) ++i;
    if (argument[i] == L'\0' && entry.word[i] == L'\0') return entry.word;
  }
  return nullptr;
}

// wcstoll itself stops at the limits of long long, so even a huge number arrives with the right
// sign and is then cut to 32 bits: "3000000000" gives INT32_MAX.
int32_t readOptionInteger(const wchar_t* text) {
  const long long value = std::wcstoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Pieces cut at commas, runs of commas counting as one, leading ones skipped.
bool readSizeValue(const wchar_t* value, int32_t& width, int32_t& height, std::wstring& shown) {
  // The view covers value from its start, so positions found in it also serve as offsets into
  // value.
  const std::wstring_view text(value);
  const size_t first_begin = text.find_first_not_of(L',');
  const size_t first_end = first_begin == std::wstring_view::npos
                               ? std::wstring_view::npos
                               : text.find(L',', first_begin);
  // For ",,320,,200" the first piece begins at 2 and ends at 5, and the second begins at 7, giving
  // 320 and 200. "320," has no second piece. A third piece is ignored because the integer reader
  // stops at the comma.
  const size_t second_begin = first_end == std::wstring_view::npos
                                  ? std::wstring_view::npos
                                  : text.find_first_not_of(L',', first_end);
  int32_t y = 0;
  if (second_begin != std::wstring_view::npos) y = readOptionInteger(value + second_begin);
  // A height equal to kNotGiven is refused because that number marks a height that was never set.
  if (second_begin == std::wstring_view::npos || y == kNotGiven) {
    // The value is shown as far as its first piece reaches.
    shown.assign(text.substr(0, first_end));
    return false;
  }
  // Width and height are written only once both pieces are accepted, so a refusal leaves them as
  // they were.
  width = readOptionInteger(value + first_begin);
  height = y;
  return true;
}

void applyScaleValue(const wchar_t* value, double& scale) {
  const int32_t percent = readOptionInteger(value);
  // 50 gives 0.5. A negative percentage is stored as well; fitSourceToScreen answers a negative
  // scale with a size of 0 by 0, which is then refused.
  if (percent <= kLargestScalePercent) scale = percent / 100.0;
}

int parseOptions(int argc, const wchar_t* const* argv, ConversionSettings& settings) {
  Option pending = Option::None;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    if (pending != Option::None) {
      const int status = applyValue(pending, argument, settings);
      if (status != kOptionsAccepted) return status;
      pending = Option::None;
      continue;
    }
    if (asksForUsage(argument)) {
      settings.usage_asked = true;
      return kOptionsAccepted;
    }
    const OptionWord* entry = argument[0] == L'/' ? findOptionWord(argument) : nullptr;
    if (argument[0] != L'/' || (entry == nullptr && isAbsolutePath(argument))) {
      takeInput(argument, settings);
      continue;
    }
    if (entry == nullptr) {
      consolePrint(tr(L"無効なオプションです:%ls\n"), argument);
      // Options are matched as they are written: "/HQ" is refused, not taken for "/hq", as
      // "/SC8" always was. The line names the option meant.
      if (const wchar_t* meant = optionInOtherCase(argument))
        consolePrint(tr(L"オプションは小文字で書きます。%ls のことでしょうか\n"), meant);
      return kFailureExitStatus;
    }
    if (entry->takes_value) {
      pending = entry->option;
    } else {
      applyFlag(entry->option, settings);
    }
  }
  return kOptionsAccepted;  // an option still pending at the end is dropped
}
