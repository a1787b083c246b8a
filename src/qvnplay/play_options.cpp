#include "qvnplay/play_options.h"

#include <cwctype>

const wchar_t kPlayUsageFormat[] =
    L"qvnplay: runs a movie file as the MSX would, checks it against the player's rules and shows it as a video\n"
    L"usage:\n"
    L"%ls <movie file> [option]\n"
    L"option:\n"
    L" /out <filename>    :write a preview video, one picture per video field (the extension picks the container)\n"
    L" /report <filename> :write the report, with the time of every page flip\n"
    L" /png n,m,...       :write frames shown n, m, ... as frame_n.png in the current folder (0 = the first picture)\n"
    L" /wav <filename>    :write the sound as a WAV file (8-bit, 15699 Hz)\n"
    L" /x2                :pictures at double size with the MSX pixel aspect (8:7)\n"
    L"exit status: 0 = played without a breach, 1 = the movie breaks the player contract, 255 = error\n";

namespace {

enum class Pending { None, Out, Report, Png, Wav };

/// A list of frame numbers, "n,m,...": decimal digits only, at least one number.
bool parseFrameList(const std::wstring& text, std::vector<int64_t>& frames) {
  frames.clear();
  int64_t value = 0;
  bool digits = false;
  for (wchar_t c : text + L",") {
    if (c == L',') {
      if (!digits) return false;
      frames.push_back(value);
      value = 0;
      digits = false;
    } else if (c >= L'0' && c <= L'9') {
      value = value * 10 + (c - L'0');
      if (value > INT32_MAX) return false;
      digits = true;
    } else {
      return false;
    }
  }
  return true;
}

// Options begin with "/", and so does every absolute path. A word that is no option but has
// a second "/" can only be a path, as the converter's command line takes it too.
bool isAbsolutePath(const std::wstring& arg) {
  return arg.size() > 1 && arg[0] == L'/' && arg.find(L'/', 1) != std::wstring::npos;
}

Pending optionWord(const std::wstring& arg, PlayOptions& options, bool& known) {
  known = true;
  if (arg == L"/out") return Pending::Out;
  if (arg == L"/report") return Pending::Report;
  if (arg == L"/png") return Pending::Png;
  if (arg == L"/wav") return Pending::Wav;
  if (arg == L"/x2") {
    options.double_size = true;
    return Pending::None;
  }
  known = false;
  return Pending::None;
}

}  // namespace

ParseOutcome parsePlayOptions(const std::vector<std::wstring>& args, PlayOptions& options,
                              std::wstring& message) {
  Pending pending = Pending::None;
  for (const std::wstring& arg : args) {
    switch (pending) {
      case Pending::Out: options.preview_path = arg; break;
      case Pending::Report: options.report_path = arg; break;
      case Pending::Wav: options.wav_path = arg; break;
      case Pending::Png:
        if (!parseFrameList(arg, options.png_frames)) {
          message = L"invalid frame list for /png: " + arg + L"\n";
          return ParseOutcome::Invalid;
        }
        break;
      case Pending::None:
        if (arg.empty() || arg[0] != L'/') {
          options.movie_path = arg;
        } else {
          bool known = false;
          pending = optionWord(arg, options, known);
          if (!known && isAbsolutePath(arg)) {
            options.movie_path = arg;
            break;
          }
          if (!known) {
            message = L"invalid option: " + arg + L"\n";
            return ParseOutcome::Invalid;
          }
          continue;
        }
        break;
    }
    pending = Pending::None;
  }
  if (pending != Pending::None) {
    message = L"the last option has no value\n";
    return ParseOutcome::Invalid;
  }
  return options.movie_path.empty() ? ParseOutcome::Usage : ParseOutcome::Run;
}

std::string pngStillName(int64_t frame) { return "frame_" + std::to_string(frame) + ".png"; }
