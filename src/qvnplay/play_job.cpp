#include "qvnplay/play_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/console_output.h"
#include "platform/open_file.h"
#include "platform/wide_text.h"
#include "qvnplay/family_hint.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/meter/compare_meter.h"
#include "qvnplay/meter/sound_meter.h"
#include "qvnplay/meter/source_match.h"
#include "qvnplay/output/play_report.h"
#include "qvnplay/output/png_still.h"
#include "qvnplay/output/preview_video.h"
#include "qvnplay/output/screen_render.h"
#include "qvnplay/output/spool_file.h"
#include "qvnplay/output/wav_file.h"
#include "qvnplay/play_options.h"
#include "setup/progress_line.h"

static_assert(kPreviewScale <= kRenderScaleMax);

namespace {

/// What the field loop does besides playing: the preview, the PNG stills and the judgement
/// of the movie against its source.
struct FieldOutputs {
  PreviewVideo* preview = nullptr;
  CompareMeter* meter = nullptr;
  /// With the judgement against the source: the sound's, or why the sound is not judged.
  SoundMeter* sound_meter = nullptr;
  std::string sound_not_judged;
  /// The stills' size (1, or 2 with "/x2") and the picture rendered for them; the preview's
  /// picture, at its own size.
  int scale = 1;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> preview_rgb;
  /// Frames shown to write as stills, sorted, each once; and those written.
  std::vector<int64_t> stills;
  std::vector<int64_t> stills_written;
  /// Moments to write as stills (milliseconds), sorted, each once; the next one to write.
  std::vector<int64_t> time_stills;
  size_t next_time_still = 0;
  /// The sound for the WAV file and the report's list of page flips, collected as the movie
  /// plays (open only when asked for), and the flips listed so far.
  SpoolFile sound;
  SpoolFile flip_list;
  int64_t flips_listed = 0;
  /// Video fields shown, from field 0 at the stream's first byte.
  int64_t fields = 0;
  /// The share of the movie played, on standard error when that is a terminal and a preview
  /// is written or the movie judged (the runs that take their time); the tenth of a percent
  /// shown last, so that the line is rewritten only when it changes.
  ProgressLine progress;
  int64_t shown_per_mille = -1;
  /// The line that names the other family of machines, when the movie was made for it.
  std::string family_hint;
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

/// Half T-states of a moment in milliseconds, to the nearest.
int64_t millisecondsToHalf(int64_t milliseconds) {
  return (milliseconds * 2 * kZ80ClockHz + 500) / 1000;
}

/// Half T-states of the next moment to write as a still; INT64_MAX when none is left.
int64_t nextTimeStillHalf(const FieldOutputs& out) {
  if (out.next_time_still == out.time_stills.size()) return INT64_MAX;
  return millisecondsToHalf(out.time_stills[out.next_time_still]);
}

/// Writes the stills of the moments that the player's clock has reached: the picture on the
/// screen at each. The player stops at the first instruction that ends at or after the
/// earliest of them, so none lies before the last instruction run.
bool writeTimeStillsDue(const MoviePlayer& player, FieldOutputs& out, std::string& error) {
  while (nextTimeStillHalf(out) <= 2 * player.now) {
    const int64_t milliseconds = out.time_stills[out.next_time_still];
    renderPage(player.vdp, shownPageAt(player, millisecondsToHalf(milliseconds)), out.scale,
               out.rgb.data());
    if (!writePngStill(pngTimeStillName(milliseconds), out.rgb.data(), renderedWidth(out.scale),
                       renderedHeight(out.scale), error))
      return false;
    ++out.next_time_still;
  }
  return true;
}

bool sendFieldToPreview(const MoviePlayer& player, FieldOutputs& out, int64_t field,
                        std::string& error) {
  PreviewVideo& preview = *out.preview;
  const int64_t field_start_half = field * fieldHalfTStates(player.field);
  renderPage(player.vdp, shownPageAt(player, field_start_half), kPreviewScale,
             out.preview_rgb.data());
  if (!writePreviewPicture(preview, out.preview_rgb.data(), field, error)) return false;
  const auto& samples = player.sample_values;
  return writePreviewSound(preview, samples.data(), samples.size(), error);
}

/// Moves what the player recorded since the last field into the spools and clears it, so
/// that the player never holds more than a field's worth of samples and flips.
void takeRecords(MoviePlayer& player, FieldOutputs& out) {
  if (out.sound_meter != nullptr)
    hearSamples(*out.sound_meter, player.sample_times.data(), player.sample_values.data(),
                player.sample_values.size(), player.now);
  if (out.sound.file)
    appendSpool(out.sound, player.sample_values.data(), player.sample_values.size());
  if (out.flip_list.file) {
    for (const PageFlip& flip : player.flips) {
      const std::string line = describeFlip(++out.flips_listed, flip, player.field);
      appendSpool(out.flip_list, line.data(), line.size());
    }
  }
  player.sample_times.clear();
  player.sample_values.clear();
  player.flips.clear();
}

/// The share of the movie played: of its stream's bytes, which the player reads in order.
double sharePlayed(const MoviePlayer& player) {
  const int64_t stream_bytes = player.movie->size - kStreamOffset;
  if (stream_bytes <= 0) return kShareUnknown;
  return static_cast<double>(player.read_pos - kStreamOffset) / static_cast<double>(stream_bytes);
}

void showPlayProgress(const MoviePlayer& player, FieldOutputs& out) {
  if (!out.progress.live) return;
  const double share = sharePlayed(player);
  const auto per_mille = static_cast<int64_t>(std::floor(share * 1000.0));
  if (per_mille == out.shown_per_mille) return;
  out.shown_per_mille = per_mille;
  const int head = std::fprintf(stderr, "playing");
  showProgress(out.progress, stderr, head, share);
  std::fputc('\r', stderr);
  std::fflush(stderr);
}

/// Plays the movie one video field at a time, for as many fields as it lasts, pausing at
/// page flips when stills are wanted and at the due times of the source frames when the
/// movie is judged against its source.
bool playFields(MoviePlayer& player, FieldOutputs& out, std::string& error) {
  player.pause_after_flip = !out.stills.empty();
  if (!writeStillIfWanted(player, out, 0, shownPageBase(player.vdp), error) ||
      !writeTimeStillsDue(player, out, error))
    return false;
  for (int64_t field = 0;; ++field) {
    const int64_t time_half = field * fieldHalfTStates(player.field);
    while (!player.stopped && 2 * player.now < time_half) {
      const int64_t flips_before = player.flip_count;
      const int64_t judged_half =
          out.meter != nullptr ? nextJudgementHalf(*out.meter) : INT64_MAX;
      playUntil(player, std::min({time_half, judged_half, nextTimeStillHalf(out)}));
      if (out.meter != nullptr) judgeFramesDue(*out.meter, player);
      if (player.flip_count != flips_before &&
          !writeStillIfWanted(player, out, player.flip_count, shownPageBase(player.vdp), error))
        return false;
      if (!writeTimeStillsDue(player, out, error)) return false;
    }
    if (player.stopped && 2 * player.now < time_half) {
      // The movie is over; its last picture stays on the screen for the rest of the source.
      if (out.meter != nullptr) judgeFramesDue(*out.meter, player);
      takeRecords(player, out);
      return true;
    }
    out.fields = field + 1;
    if (out.preview != nullptr && !sendFieldToPreview(player, out, field, error)) return false;
    takeRecords(player, out);
    showPlayProgress(player, out);
  }
}

/// The report file: the summary, the time of every page flip, and what follows them (the
/// judgement against the source, when one was asked for).
bool writeReportFile(const std::string& path, const std::string& summary, SpoolFile& flip_list,
                     const std::string& after_flips, std::string& error) {
  FILE* file = openFile(path, "wb");
  bool ok = file != nullptr && std::fwrite(summary.data(), 1, summary.size(), file) == summary.size();
  ok = ok && std::fputs(kFlipListHeading, file) >= 0 && copySpool(flip_list, file);
  ok = ok && std::fwrite(after_flips.data(), 1, after_flips.size(), file) == after_flips.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) error = "cannot write the report " + path;
  return ok;
}

/// The frames asked for that the movie never showed, and the moments after its end.
bool checkStillsShown(const MoviePlayer& player, const FieldOutputs& out, std::string& error) {
  for (int64_t frame : out.stills) {
    if (std::find(out.stills_written.begin(), out.stills_written.end(), frame) !=
        out.stills_written.end())
      continue;
    error = "frame " + std::to_string(frame) + " was never shown (the movie shows frames 0 to " +
            std::to_string(player.flip_count) + ")";
    return false;
  }
  if (out.next_time_still == out.time_stills.size()) return true;
  char text[160];
  std::snprintf(text, sizeof text, "the moment %.3f s is past the movie's end at %.3f s",
                static_cast<double>(out.time_stills[out.next_time_still]) / 1000.0,
                static_cast<double>(player.ended ? player.end_time : player.now) / kZ80ClockHz);
  error = text;
  return false;
}

std::vector<int64_t> sortedUnique(std::vector<int64_t> frames) {
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

/// One line for each file that the run wrote, after the report on the console.
std::string writtenFilesText(const PlayOptions& options, const FieldOutputs& out) {
  std::string text;
  const auto name = [&text](const std::string& path, const char* what) {
    if (!path.empty()) text += "written: " + path + " (" + what + ")\n";
  };
  name(wideToUtf8(options.preview_path), "preview");
  name(wideToUtf8(options.report_path), "report");
  name(wideToUtf8(options.wav_path), "sound");
  std::string stills;
  for (int64_t frame : out.stills_written)
    stills += (stills.empty() ? "" : ", ") + pngStillName(frame);
  for (size_t i = 0; i < out.next_time_still; ++i)
    stills += (stills.empty() ? "" : ", ") + pngTimeStillName(out.time_stills[i]);
  name(stills, out.stills_written.size() + out.next_time_still == 1 ? "still" : "stills");
  return text;
}

/// The summary on the console, the report and the sound, and the files written; and whether
/// every still asked for was shown.
bool writeResults(const PlayOptions& options, const MoviePlayer& player, FieldOutputs& out,
                  std::string& error) {
  const std::string movie_name = wideToUtf8(options.movie_path);
  const std::string machine =
      options.msx_model != nullptr ? wideToUtf8(describeMsxModel(*options.msx_model)) : "";
  const std::string summary =
      buildPlayReport(player, movie_name, out.fields, machine) + out.family_hint;
  std::optional<SoundFigures> sound_figures;
  if (out.sound_meter != nullptr) sound_figures = soundFigures(*out.sound_meter);
  const SoundFigures* heard = sound_figures ? &*sound_figures : nullptr;
  // After the figures, the line that says when the movie cannot be of this video at all.
  const std::string sound =
      (heard != nullptr ? buildSoundReport(*heard) : out.sound_not_judged) +
      (out.meter != nullptr ? buildSourceMatchLine(compareFigures(*out.meter), heard) : "");
  printText(out.meter != nullptr ? summary + buildCompareReport(*out.meter, false) + sound
                                 : summary);
  const std::string after_flips =
      out.meter != nullptr ? buildCompareReport(*out.meter, true) + sound : std::string();
  if (!options.report_path.empty() &&
      !writeReportFile(wideToUtf8(options.report_path), summary, out.flip_list, after_flips,
                       error))
    return false;
  if (!options.wav_path.empty() &&
      !writeWavFile(wideToUtf8(options.wav_path), out.sound, kSampleRateHz, error))
    return false;
  const std::string written = writtenFilesText(options, out);
  if (!written.empty()) printText(written);
  return checkStillsShown(player, out, error);
}

bool openSpools(const PlayOptions& options, FieldOutputs& out, std::string& error) {
  if ((options.report_path.empty() || openSpool(out.flip_list)) &&
      (options.wav_path.empty() || openSpool(out.sound)))
    return true;
  error = "cannot create a temporary file";
  return false;
}

/// Plays the movie and writes the outputs; false after a failure (already in error).
bool playAndWrite(const PlayOptions& options, MovieImage& movie, MoviePlayer& player,
                  std::string& error) {
  if (!openMoviePlayer(player, movie)) {
    error = "cannot create the Z80 core";
    return false;
  }
  player.vdp_wait = msxVdpWait(options.msx_model);
  player.field = options.video_field;
  FieldOutputs out;
  out.scale = options.double_size ? 2 : 1;
  out.rgb.resize(static_cast<size_t>(renderedWidth(out.scale)) * renderedHeight(out.scale) * 3);
  out.stills = sortedUnique(options.png_frames);
  out.time_stills = sortedUnique(options.png_times_ms);
  // The meter holds the open input video and a few pictures: too much for the stack.
  std::unique_ptr<CompareMeter> meter;
  std::unique_ptr<SoundMeter> sound_meter;
  if (options.compare.requested) {
    meter = std::make_unique<CompareMeter>();
    if (!openCompareMeter(*meter, options.compare, movie.mode, options.video_field, error))
      return false;
    out.meter = meter.get();
    sound_meter = std::make_unique<SoundMeter>();
    std::string why;
    if (openSoundMeter(*sound_meter, meter->settings, why))
      out.sound_meter = sound_meter.get();
    else
      out.sound_not_judged = "sound: not judged (" + why + ")\n";
  }
  if (!openSpools(options, out, error)) return false;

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
    out.preview_rgb.resize(static_cast<size_t>(renderedWidth(kPreviewScale)) *
                           renderedHeight(kPreviewScale) * 3);
    if (!openPreviewVideo(*preview, preview_path, renderedWidth(kPreviewScale),
                          renderedHeight(kPreviewScale), options.video_field,
                          options.double_size, true, error)) {
      dropPreview();
      return false;
    }
    out.preview = &*preview;
  }
  startProgress(out.progress, stderr);
  out.progress.live = out.progress.live && (out.preview != nullptr || out.meter != nullptr);
  bool ok = playFields(player, out, error);
  // The report and any message begin on a clean line.
  clearProgress(out.progress, stderr);
  if (ok && movie.read_failed) {
    error = "cannot read the movie file " + wideToUtf8(options.movie_path);
    ok = false;
  }
  finishPlay(player);
  if (ok) out.family_hint = otherFamilyHint(movie, player.breaches, player.vdp_wait, player.field);
  if (out.sound_meter != nullptr) finishSound(*out.sound_meter);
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
  // The libraries' own log lines (the encoders' chatter, a damaged input's decoder
  // complaints, with addresses that change from run to run) would bury the report; the
  // player says itself what went wrong, from the codes the libraries return.
  av_log_set_level(AV_LOG_QUIET);
  MovieImage movie;
  std::string error;
  if (!loadMovieImage(wideToUtf8(options.movie_path), movie, error)) {
    printError(error);
    return kPlayFailed;
  }
  // A V9938 has no YJK colours: that machine cannot show a screen 12 movie at all.
  if (movie.mode == ScreenMode::Screen12 && msxShowsScreen8Only(options.msx_model)) {
    printError(wideToUtf8(options.msx_model->name) +
               " has a V9938, which shows screen 8 only: this movie is screen 12 (convert it "
               "with /sc8)");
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
