// qvnconv: converts a video file into a movie file that an MSX2+ plays from a Tavrin
// storage cartridge.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "encoder/conversion_run.h"
#include "media/audio_track.h"
#include "media/media_source.h"
#include "media/sound_feed.h"
#include "media/movie_frames.h"
#include "media/video_timing.h"
#include "picture/yjk_table.h"
#include "platform/command_line.h"
#include "platform/console_output.h"
#include "platform/message_language.h"
#include "platform/wide_text.h"
#include "setup/console.h"
#include "setup/dashed_input_hint.h"
#include "setup/frame_range.h"
#include "setup/input_batch.h"
#include "setup/option_parser.h"
#include "setup/output_geometry.h"
#include "setup/settings.h"
#include "setup/usage_text.h"

namespace {

// The program makes its frames on all the processors it may use. The tests build this file a
// second time with the plain shape, one frame at a time on one thread, to prove that the
// movie and everything printed do not depend on it.
#ifdef QVNCONV_PLAIN_PIPELINE
const PipelineShape kPipelineShape = plainPipeline();
#else
const PipelineShape kPipelineShape = automaticPipeline();
#endif

// Steps after the video is open; the caller closes the video and releases the samples.
int convertOpenVideo(ConversionSettings& settings, MediaSource& source,
                     const SampleBuffer& samples, PipelineShape shape) {
  settings.frame_rate = videoFrameRate(source);
  if (settings.frame_rate == 0.0) {
    printFailure(tr(L"動画のフレームレートを取得できませんでした\n"));
    return kFailureExitStatus;
  }
  const int source_width = source.decoder_context->width;
  const int source_height = source.decoder_context->height;

  applyFrameTimes(settings);
  if (!frameRangeIsValid(settings)) {
    printFailure(tr(L"開始/終了フレームの指定が異常です\n開始:%d\n終了:%d\n"), settings.start_frame,
                 settings.end_frame);
    return kFailureExitStatus;
  }
  consolePrint(L"source:%dx%d@%.3ffps\n", source_width, source_height, settings.frame_rate);
  // The fit sees the picture as it is shown: turned as the display matrix says, and through
  // the job's "/vf".
  int picture_width = 0;
  int picture_height = 0;
  const int picture = openVideoPicture(
      source, settings.video_filter != nullptr ? wideToUtf8(settings.video_filter) : "",
      shape.decoder_threads == kSingleDecoderThread ? 1 : 0, &picture_width, &picture_height);
  if (picture < 0) {
    printVideoPictureFailure(source, picture);
    return kFailureExitStatus;
  }
  if (computeOutputGeometry(settings, picture_width, picture_height) != 0)
    return kFailureExitStatus;
  if (settings.msx_model != nullptr)
    consolePrint(L"msx:%ls\n", describeMsxModel(*settings.msx_model).c_str());
  if (settings.video_field != k60HzField)
    consolePrint(L"field:%dHz (%d lines of %d T-states)\n", settings.video_field.rate_hz,
                 settings.video_field.lines, kLineTStates);

  source.frame = av_frame_alloc();
  source.packet = av_packet_alloc();
  if (source.frame == nullptr || source.packet == nullptr) {
    printFailure(tr(L"デコード用のフレームを確保できませんでした\n"));
    return kFailureExitStatus;
  }
  buildYjkTable();
  return runConversion(settings, source, samples, shape) == 0 ? 0 : kFailureExitStatus;
}

// The video with the decoder threads of the shape, or with one for a picture small enough.
int openVideoSource(const ConversionSettings& settings, MediaSource& source,
                    PipelineShape shape) {
  if (openMediaSource(settings.input_path, source, MediaKind::Video, shape.decoder_threads) != 0)
    return -1;
  const AVCodecParameters& parameters = *source.codec_parameters;
  if (!decodesSmallPicturesOnOneThread(shape, parameters.width, parameters.height)) return 0;
  return useOneDecoderThread(source);
}

// An input written as an option ("--hq") is the file that could not be opened; the hint
// follows that message.
void reportOpenFailure(const char* message, const ConversionSettings& settings) {
  printFailureToStderr(message);
  printDashedInputHint(settings.input_path);
}

// The conversion of settings.input_path into settings.output_path, in settings of its own
// (the job completes them from the video).
int convertInput(ConversionSettings settings, PipelineShape shape) {
  MediaSource source;
  const int sound = openMediaSource(settings.input_path, source, MediaKind::Audio);
  const bool silent = sound == kNoSoundStream;
  if (sound != 0 && !silent) {
    reportOpenFailure(tr("動画ファイルのオープンに失敗しました(1)\n"), settings);
    return kFailureExitStatus;
  }
  // The sound is decoded beside the video as the movie is made; what it needs known of the
  // whole track first is read now.
  SoundFeed feed;
  if (silent) {
    // An input with a picture and no sound becomes a silent movie.
    consolePrint(tr(L"オーディオストリームがないため、無音で変換します\n"));
  } else if (!openSoundFeed(feed, source, settings, settings.hq)) {
    // "/hq" chooses every sent value from the 16-bit track.
    printFailureToStderr(tr("音声をデコードできませんでした\n"));
    return kFailureExitStatus;
  }
  if (openVideoSource(settings, source, shape) != 0) {
    reportOpenFailure(tr("動画ファイルのオープンに失敗しました(2)\n"), settings);
    return kFailureExitStatus;
  }
  const int status = silent && !openSilentFeed(feed, source.format_context->duration)
                         ? kFailureExitStatus
                         : convertOpenVideo(settings, source, feedSamples(feed), shape);
  closeVideoSource(source);
  return status;
}

// Each input into a movie of its own, one after the other; the failure of one does not stop
// the others. Fails when any failed.
int convertSeveralInputs(const ConversionSettings& settings, PipelineShape shape) {
  std::vector<BatchInput> batch;
  if (!planInputBatch(settings, batch)) return kFailureExitStatus;
  std::vector<BatchFailure> failures;
  for (size_t i = 0; i < batch.size(); ++i) {
    printBatchInput(i, batch.size(), batch[i]);
    ConversionSettings input_settings = settings;
    input_settings.input_path = batch[i].input;
    input_settings.output_path = batch[i].movie.c_str();
    takeFailureMessages();  // forgets those of the inputs before
    if (convertInput(input_settings, shape) != 0)
      failures.push_back({batch[i].input, takeFailureMessages()});
  }
  printBatchSummary(batch.size(), failures);
  return failures.empty() ? 0 : kFailureExitStatus;
}

int runJob(int argc, const wchar_t* const* argv, PipelineShape shape) {
  printBanner();
  if (argc < 2) {
    printUsage(argv[0]);
    return kFailureExitStatus;
  }
  ConversionSettings settings;
  const int parsed = parseOptions(argc, argv, settings);
  if (parsed != kOptionsAccepted) return parsed;
  if (settings.usage_asked || settings.input_path == nullptr) {
    printUsage(argv[0]);
    return kFailureExitStatus;
  }
  // A V9938 has no YJK colours: a screen 12 movie would show garbage there.
  if (!settings.screen8 && msxShowsScreen8Only(settings.msx_model)) {
    consolePrint(tr(L"%ls の VDP は V9938 で、スクリーン 8 しか表示できません。/sc8 を付けて変換してください\n"),
                 settings.msx_model->name);
    return kFailureExitStatus;
  }
  if (settings.inputs.size() > 1) return convertSeveralInputs(settings, shape);
  const std::wstring default_output = defaultMoviePath(settings.input_path, kDefaultMovieName);
  if (settings.output_path == nullptr) settings.output_path = default_output.c_str();
  return convertInput(settings, shape);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  // The libraries' own log lines (probing guesses, decoder complaints, with addresses that
  // change from run to run) would mix with the program's messages; the program says itself
  // what went wrong.
  av_log_set_level(AV_LOG_QUIET);
  chooseMessageLanguage();
  std::vector<std::wstring> arguments = wideCommandLine(argc, argv);
  std::vector<const wchar_t*> wide_argv;
  for (const std::wstring& argument : arguments) wide_argv.push_back(argument.c_str());
  if (wide_argv.empty()) wide_argv.push_back(L"qvnconv");
  return exitStatusOf(
      runJob(static_cast<int>(wide_argv.size()), wide_argv.data(), kPipelineShape));
}
