#include "qvnplay/play_job.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/console_output.h"
#include "platform/wide_text.h"
#include "qvnplay/compare_meter.h"
#include "qvnplay/movie_player.h"
#include "qvnplay/play_options.h"
#include "qvnplay/play_report.h"
#include "qvnplay/player_contract.h"
#include "qvnplay/png_still.h"
#include "qvnplay/preview_video.h"
#include "qvnplay/screen_render.h"
#include "qvnplay/wav_file.h"

namespace {

/// What the field loop does besides playing: the preview, the PNG stills and the judgement
/// of the movie against its source.
struct FieldOutputs {
  PreviewVideo* preview = nullptr;
  CompareMeter* meter = nullptr;
  int scale = 1;
  std::vector<uint8_t> rgb;
  /// Frames shown to write as stills, sorted, each once; and those written.
  std::vector<int64_t> stills;
  std::vector<int64_t> stills_written;
  /// Samples handed to the preview so far.
  size_t samples_sent = 0;
  /// Video fields shown, from field 0 at the stream's first byte.
  int64_t fields = 0;
};

void printText(const std::string& utf8) {
  const std::wstring text = utf8ToWide(utf8);
  writeConsoleWide(text.data(), text.size());
}

void printError(const std::string& utf8) {
  writeStderrWide(utf8ToWide("qvnplay: " + utf8 + "\n").c_str());
}

void printUsage(const std::wstring& program) {
  const size_t room = std::wcslen(kPlayUsageFormat) + program.size() + 1;
  std::vector<wchar_t> text(room);
  const int length = std::swprintf(text.data(), room, kPlayUsageFormat, program.c_str());
  if (length > 0) writeConsoleWide(text.data(), static_cast<size_t>(length));
}

bool writeStillIfWanted(const MoviePlayer& player, FieldOutputs& out, int64_t frame,
                        uint32_t page, std::string& error) {
  if (!std::binary_search(out.stills.begin(), out.stills.end(), frame)) return true;
  renderPage(player.vdp, page, out.scale, out.rgb.data());
  if (!writePngStill(pngStillName(frame), out.rgb.data(), renderedWidth(out.scale),
                     renderedHeight(out.scale), error))
    return false;
  out.stills_written.push_back(frame);
  return true;
}

bool sendFieldToPreview(const MoviePlayer& player, FieldOutputs& out, int64_t field,
                        std::string& error) {
  PreviewVideo& preview = *out.preview;
  renderPage(player.vdp, shownPageAt(player, field * kFieldHalfTStates), out.scale,
             out.rgb.data());
  if (!writePreviewPicture(preview, out.rgb.data(), field, error)) return false;
  const auto& samples = player.sample_values;
  const size_t fresh = samples.size() - out.samples_sent;
  if (!writePreviewSound(preview, samples.data() + out.samples_sent, fresh, error)) return false;
  out.samples_sent = samples.size();
  return true;
}

/// Plays the movie one video field at a time, for as many fields as it lasts, pausing at
/// page flips when stills are wanted and at the due times of the source frames when the
/// movie is judged against its source.
bool playFields(MoviePlayer& player, FieldOutputs& out, std::string& error) {
  player.pause_after_flip = !out.stills.empty();
  if (!writeStillIfWanted(player, out, 0, shownPageBase(player.vdp), error)) return false;
  for (int64_t field = 0;; ++field) {
    const int64_t time_half = field * kFieldHalfTStates;
    while (!player.stopped && 2 * player.now < time_half) {
      const size_t flips_before = player.flips.size();
      playUntil(player, out.meter != nullptr
                            ? std::min(time_half, nextJudgementHalf(*out.meter))
                            : time_half);
      if (out.meter != nullptr) judgeFramesDue(*out.meter, player);
      if (player.flips.size() != flips_before &&
          !writeStillIfWanted(player, out, static_cast<int64_t>(player.flips.size()),
                              shownPageBase(player.vdp), error))
        return false;
    }
    if (player.stopped && 2 * player.now < time_half) {
      // The movie is over; its last picture stays on the screen for the rest of the source.
      if (out.meter != nullptr) judgeFramesDue(*out.meter, player);
      return true;
    }
    out.fields = field + 1;
    if (out.preview != nullptr && !sendFieldToPreview(player, out, field, error)) return false;
  }
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) error = "cannot write the report " + path;
  return ok;
}

/// The frames asked for that the movie never showed.
bool checkStillsShown(const FieldOutputs& out, int64_t frames_shown, std::string& error) {
  for (int64_t frame : out.stills) {
    if (std::find(out.stills_written.begin(), out.stills_written.end(), frame) !=
        out.stills_written.end())
      continue;
    error = "frame " + std::to_string(frame) + " was never shown (the movie shows frames 0 to " +
            std::to_string(frames_shown - 1) + ")";
    return false;
  }
  return true;
}

std::vector<int64_t> sortedUnique(std::vector<int64_t> frames) {
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

/// The summary on the console, the report and the sound; and whether every still asked for
/// was shown.
bool writeResults(const PlayOptions& options, const MoviePlayer& player, const FieldOutputs& out,
                  std::string& error) {
  const std::string movie_name = wideToUtf8(options.movie_path);
  std::string summary = buildPlayReport(player, movie_name, out.fields, false);
  if (out.meter != nullptr) summary += buildCompareReport(*out.meter, false);
  printText(summary);
  if (!options.report_path.empty()) {
    std::string report = buildPlayReport(player, movie_name, out.fields, true);
    if (out.meter != nullptr) report += buildCompareReport(*out.meter, true);
    if (!writeTextFile(wideToUtf8(options.report_path), report, error)) return false;
  }
  if (!options.wav_path.empty() &&
      !writeWavFile(wideToUtf8(options.wav_path), player.sample_values, kSampleRateHz, error))
    return false;
  return checkStillsShown(out, static_cast<int64_t>(player.flips.size()) + 1, error);
}

/// Plays the movie and writes the outputs; false after a failure (already in error).
bool playAndWrite(const PlayOptions& options, const MovieImage& movie, MoviePlayer& player,
                  std::string& error) {
  if (!openMoviePlayer(player, movie)) {
    error = "cannot create the Z80 core";
    return false;
  }
  FieldOutputs out;
  out.scale = options.double_size ? 2 : 1;
  out.rgb.resize(static_cast<size_t>(renderedWidth(out.scale)) * renderedHeight(out.scale) * 3);
  out.stills = sortedUnique(options.png_frames);
  // The meter holds the open input video and a few pictures: too much for the stack.
  std::unique_ptr<CompareMeter> meter;
  if (options.compare.requested) {
    meter = std::make_unique<CompareMeter>();
    if (!openCompareMeter(*meter, options.compare, movie.mode, error)) return false;
    out.meter = meter.get();
  }

  std::optional<PreviewVideo> preview;
  const std::string preview_path = wideToUtf8(options.preview_path);
  // A preview that fails is not left half written.
  auto dropPreview = [&preview, &preview_path] {
    const bool created = preview->file_created;
    preview.reset();
    if (created) std::remove(preview_path.c_str());
  };
  if (!options.preview_path.empty()) {
    preview.emplace();
    if (!openPreviewVideo(*preview, preview_path, renderedWidth(out.scale),
                          renderedHeight(out.scale), options.double_size, true, error)) {
      dropPreview();
      return false;
    }
    out.preview = &*preview;
  }
  bool ok = playFields(player, out, error);
  finishPlay(player);
  if (ok && preview) ok = finishPreviewVideo(*preview, error);
  if (!ok && preview) dropPreview();
  return ok && writeResults(options, player, out, error);
}

}  // namespace

int runPlayJob(const std::vector<std::wstring>& arguments) {
  const std::wstring program = arguments.empty() ? L"qvnplay" : arguments[0];
  PlayOptions options;
  std::wstring message;
  const std::vector<std::wstring> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                       arguments.end());
  switch (parsePlayOptions(rest, options, message)) {
    case ParseOutcome::Usage:
      printUsage(program);
      return kPlayFailed;
    case ParseOutcome::Invalid:
      writeStderrWide((L"qvnplay: " + message).c_str());
      return kPlayFailed;
    case ParseOutcome::Run:
      break;
  }
  // The encoders' own chatter would bury the report; their errors still come through.
  av_log_set_level(AV_LOG_ERROR);
  MovieImage movie;
  std::string error;
  if (!loadMovieImage(wideToUtf8(options.movie_path), movie, error)) {
    printError(error);
    return kPlayFailed;
  }
  // The player holds 192 KiB of VRAM and RAM: too much for the stack.
  auto player = std::make_unique<MoviePlayer>();
  if (!playAndWrite(options, movie, *player, error)) {
    printError(error);
    return kPlayFailed;
  }
  return player->breaches.total == 0 ? kPlayedClean : kPlayedWithBreach;
}
