#include "qvnplay/play_options.h"

#include <cmath>
#include <cstdio>
#include <cwctype>

#include "setup/option_parser.h"
#include "setup/time_code.h"
#include "setup/usage_text.h"

const wchar_t kPlayUsageFormat[] =
    L"qvnplay: runs a movie file as the MSX would, checks it against the player's rules and shows it as a video\n"
    L"usage:\n"
    L"%ls <movie file> [option]\n"
    L"option:\n"
    L" /out <filename>    :write a preview video, one picture per video field, each MSX pixel 2 x 2 pixels\n"
    L"                     (the extension picks the container)\n"
    L" /report <filename> :write the report, with the time of every page flip\n"
    L" /png n,m,...       :write frames shown n, m, ... as frame_n.png in the current folder (0 = the first picture);\n"
    L"                     an entry with a colon or a point is a time code, as /ss takes it:\n"
    L"                     the picture on the screen then (0:05 or 5.0 as time_5.000s.png)\n"
    L" /wav <filename>    :write the sound as a WAV file (8-bit, 15699 Hz)\n"
    L" /x2                :stills at double size, and the preview with the MSX pixel aspect (8:7)\n"
    L" /msx <model>       :time the play for that MSX model's VDP waits (FS-A1WX, HB-F1XV, ...),\n"
    L"                     as qvnconv /msx times a movie for it\n"
    L" /50hz              :play on a V9958 at 50 Hz (313 lines a field), for a movie made with\n"
    L"                     qvnconv /50hz; the preview has 50 pictures a second\n"
    L" /compare <video>   :judge the movie in time against the video it was converted from: PSNR of the\n"
    L"                     picture on the screen when each source frame is due, beside the ceiling that\n"
    L"                     the colour conversion allows; /report adds the error of every frame\n"
    L" /scale n, /size x,y, /a, /start n, /ss hh:mm:ss.ff, /vf <filter graph>, /loud\n"
    L"                    :with /compare, the options that the movie was converted with\n"
    L"exit status: 0 = played without a breach, 1 = the movie breaks the player contract, 255 = error\n";

namespace {

enum class Pending { None, Out, Report, Png, Wav, Compare, Scale, Size, Start, Ss, Vf, Msx };

/// The longest moment that /png takes, in milliseconds: some 24 days, far beyond any movie.
constexpr int64_t kMostStillMilliseconds = INT32_MAX;

/// A frame number: decimal digits only, at most INT32_MAX.
bool readFrameNumber(const std::wstring& text, int64_t& frame) {
  if (text.empty()) return false;
  frame = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    frame = frame * 10 + (c - L'0');
    if (frame > INT32_MAX) return false;
  }
  return true;
}

/// A moment, written as /ss takes it (ss.ff, mm:ss.ff, hh:mm:ss.ff), to the millisecond; the
/// time code's own message says what form a malformed one needs. A time before the movie's
/// start is refused.
bool readStillTime(const std::wstring& text, int64_t& milliseconds) {
  double seconds = 0.0;
  if (!parseTimeCode(text.c_str(), &seconds)) return false;
  const double rounded = std::round(seconds * 1000.0);
  if (!(rounded >= 0.0 && rounded <= static_cast<double>(kMostStillMilliseconds))) return false;
  milliseconds = static_cast<int64_t>(rounded);
  return true;
}

/// The list of /png, "a,b,...": each entry a time code when it has a colon or a decimal
/// point, else a frame number (digits alone).
bool parseStillList(const std::wstring& text, std::vector<int64_t>& frames,
                    std::vector<int64_t>& times_ms) {
  frames.clear();
  times_ms.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(L',', start);
    const std::wstring entry = text.substr(start, comma - start);
    int64_t value = 0;
    if (entry.find_first_of(L":.") != std::wstring::npos) {
      if (!readStillTime(entry, value)) return false;
      times_ms.push_back(value);
    } else {
      if (!readFrameNumber(entry, value)) return false;
      frames.push_back(value);
    }
    if (comma == std::wstring::npos) return true;
    start = comma + 1;
  }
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
  if (arg == L"/compare") return Pending::Compare;
  if (arg == L"/scale") return Pending::Scale;
  if (arg == L"/size") return Pending::Size;
  if (arg == L"/start") return Pending::Start;
  if (arg == L"/ss") return Pending::Ss;
  if (arg == L"/vf") return Pending::Vf;
  if (arg == L"/msx") return Pending::Msx;
  if (arg == L"/x2") {
    options.double_size = true;
    return Pending::None;
  }
  if (arg == L"/50hz") {
    options.video_field = k50HzField;
    return Pending::None;
  }
  if (arg == L"/a") {
    options.compare.aspect_correction = true;
    return Pending::None;
  }
  if (arg == L"/loud") {
    options.compare.loudness_correction = true;
    return Pending::None;
  }
  known = false;
  return Pending::None;
}

/// The value of an option that says how the input was placed, read as the converter reads
/// it. False with the message when it is refused.
bool applyPlacementValue(Pending option, const std::wstring& arg, CompareOptions& compare,
                         std::wstring& message) {
  // A /scale above 100 leaves the scale unchanged and still counts as accepted. Only /size and /ss
  // can be refused here.
  switch (option) {
    case Pending::Scale: applyScaleValue(arg.c_str(), compare.scale); return true;
    case Pending::Start: compare.start_frame = readOptionInteger(arg.c_str()); return true;
    case Pending::Size: {
      std::wstring shown;
      if (readSizeValue(arg.c_str(), compare.output_width, compare.output_height, shown))
        return true;
      message = L"invalid size for /size: " + shown + L"\n";
      return false;
    }
    case Pending::Vf: compare.video_filter = arg; return true;
    case Pending::Ss:
      // The time code's own message says what form it needs.
      if (parseTimeCode(arg.c_str(), &compare.start_time)) return true;
      message = L"invalid time code for /ss: " + arg + L"\n";
      return false;
    default: return true;
  }
}

}  // namespace

ParseOutcome parsePlayOptions(const std::vector<std::wstring>& args, PlayOptions& options,
                              std::wstring& message) {
  Pending pending = Pending::None;
  // The placement options mean nothing without a video to place.
  bool placement_given = false;
  for (const std::wstring& arg : args) {
    switch (pending) {
      case Pending::Out: options.preview_path = arg; break;
      case Pending::Report: options.report_path = arg; break;
      case Pending::Wav: options.wav_path = arg; break;
      case Pending::Compare:
        options.compare.requested = true;
        options.compare.input_path = arg;
        break;
      case Pending::Scale:
      case Pending::Size:
      case Pending::Start:
      case Pending::Ss:
      case Pending::Vf:
        if (!applyPlacementValue(pending, arg, options.compare, message))
          return ParseOutcome::Invalid;
        break;
      case Pending::Msx:
        options.msx_model = findMsxModel(arg.c_str());
        if (options.msx_model == nullptr) {
          message = L"unknown MSX model for /msx: " + arg + L"\nmodels: " + msxModelNames() + L"\n";
          return ParseOutcome::Invalid;
        }
        break;
      case Pending::Png:
        if (!parseStillList(arg, options.png_frames, options.png_times_ms)) {
          message = L"invalid frame list for /png: " + arg + L"\n";
          return ParseOutcome::Invalid;
        }
        break;
      case Pending::None:
        // The words that ask qvnconv for its usage show qvnplay's, rather than being read as
        // a movie's name or refused as an unknown option.
        if (asksForUsage(arg.c_str())) return ParseOutcome::Usage;
        if (arg.empty() || arg[0] != L'/') {
          options.movie_path = arg;
        } else {
          bool known = false;
          pending = optionWord(arg, options, known);
          placement_given = placement_given || pending == Pending::Scale ||
                            pending == Pending::Size || pending == Pending::Start ||
                            pending == Pending::Ss || pending == Pending::Vf || arg == L"/a" ||
                            arg == L"/loud";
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
  if (placement_given && !options.compare.requested) {
    message = L"/scale, /size, /a, /start, /ss, /vf and /loud go with /compare <input video>\n";
    return ParseOutcome::Invalid;
  }
  return options.movie_path.empty() ? ParseOutcome::Usage : ParseOutcome::Run;
}

// The number is not padded: frame 12 gives frame_12.png.
std::string pngStillName(int64_t frame) { return "frame_" + std::to_string(frame) + ".png"; }

std::string pngTimeStillName(int64_t milliseconds) {
  char name[48];
  std::snprintf(name, sizeof name, "time_%lld.%03llds.png",
                static_cast<long long>(milliseconds / 1000),
                static_cast<long long>(milliseconds % 1000));
  return name;
}
