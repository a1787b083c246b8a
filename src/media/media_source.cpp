#include "media/media_source.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/ffmpeg_handles.h"
#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

/// The word that the messages put in for the kind of stream.
const wchar_t* kindWord(MediaKind kind) {
  return kind == MediaKind::Audio ? tr(L"オーディオ") : tr(L"ビデオ");
}

AVMediaType wantedType(MediaKind kind) {
  return kind == MediaKind::Audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
}

/// Opens the container; the library sees the path as UTF-8, the message shows it as given.
/// The UTF-8 copy is made first and lives only as long as the open needs it.
int openContainer(const wchar_t* path, MediaSource& source, bool print_failures) {
  int opened;
  {
    const std::string utf8_path = wideToUtf8(path);
    avformat_network_init();
    source.format_context = nullptr;
    opened = avformat_open_input(&source.format_context, utf8_path.c_str(), nullptr, nullptr);
  }
  if (opened < 0) {
    source.format_context = nullptr;
    // The library's reason tells a file that is missing or may not be read (the system's
    // error) from one that it cannot read as media.
    if (print_failures) {
      printFailure(tr(L"入力ファイルを開けませんでした: %ls\n"), path);
      printFailure(tr(L"理由: %ls\n"), utf8ToWide(avErrorText(opened)).c_str());
    }
    return -1;
  }
  return 0;
}

/// The step at which making a decoder failed.
enum class DecoderFailure : int { None = 0, NoDecoder, NoContext, NoParameters, NotOpened };

/// Makes and opens a decoder for the parameters into *context (null after a failure).
/// Threads change when the decoder gives its frames, not which: frame threads hold some back,
/// and the fetch drains them at the end. That holds for intact data only: a picture that a
/// frame thread of the H.264 decoder conceals is made from whatever its reference pictures
/// hold at that moment. So a threaded H.264 decoder reports every error it detects instead of
/// concealing it silently, and the fetch then goes on with one thread (video_fetch.h). (The
/// other decoders conceal the same way on every thread; some of them trip over their own
/// checks when told to report.) A packet time base, when given, is the one of the frames'
/// timestamps: an audio decoder then moves them past the priming samples that it drops, as
/// it does for players.
DecoderFailure makeDecoder(const AVCodecParameters& parameters, int decoder_threads,
                           AVRational packet_time_base, AVCodecContext** context) {
  const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
  if (decoder == nullptr) return DecoderFailure::NoDecoder;
  *context = avcodec_alloc_context3(decoder);
  if (*context == nullptr) return DecoderFailure::NoContext;
  if (avcodec_parameters_to_context(*context, &parameters) < 0) {
    avcodec_free_context(context);
    return DecoderFailure::NoParameters;
  }
  (*context)->thread_count = decoder_threads;
  if (decoder_threads != kSingleDecoderThread) {
    (*context)->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (parameters.codec_id == AV_CODEC_ID_H264) (*context)->err_recognition |= AV_EF_EXPLODE;
  }
  (*context)->pkt_timebase = packet_time_base;
  if (avcodec_open2(*context, decoder, nullptr) < 0) {
    avcodec_free_context(context);
    return DecoderFailure::NotOpened;
  }
  return DecoderFailure::None;
}

/// Opens the decoder of the chosen stream; a failure gets the message of its step.
int openDecoder(MediaSource& source, MediaKind kind, int decoder_threads, bool print_failures) {
  const AVRational packet_time_base =
      kind == MediaKind::Audio ? source.format_context->streams[source.stream_index]->time_base
                               : AVRational{0, 1};
  const DecoderFailure failure = makeDecoder(*source.codec_parameters, decoder_threads,
                                             packet_time_base, &source.decoder_context);
  if (failure == DecoderFailure::None) return 0;
  if (!print_failures) return -1;
  switch (failure) {
    case DecoderFailure::NoDecoder:
      printFailure(tr(L"対応する%lsデコーダが見つかりません\n"), kindWord(kind));
      break;
    case DecoderFailure::NoContext: printFailure(tr(L"デコーダコンテキストを確保できません\n")); break;
    case DecoderFailure::NoParameters:
      printFailure(tr(L"デコーダコンテキストにパラメータを適用できません\n"));
      break;
    default: printFailure(tr(L"デコーダを開けませんでした\n")); break;
  }
  return -1;
}

/// No stream of the kind: the message, or, for the sound of an input that has a picture,
/// kNoSoundStream without one (the job makes the movie silent).
int reportNoStream(MediaSource& source, MediaKind kind, bool print_failures) {
  const bool has_picture = firstStreamOfKind(*source.format_context, MediaKind::Video) >= 0;
  closeMediaSource(source);
  if (kind == MediaKind::Audio && has_picture) return kNoSoundStream;
  if (print_failures) printFailure(tr(L"%lsストリームが見つかりませんでした\n"), kindWord(kind));
  return -1;
}

}  // namespace

int openMediaSource(const wchar_t* path, MediaSource& source, MediaKind kind,
                    int decoder_threads, bool print_failures) {
  source.decoder_context = nullptr;
  source.packet_pending = false;
  source.input_ended = false;
  source.picture_failed = false;
  source.frames_received = 0;
  source.path = path;
  source.watch_damage = kind == MediaKind::Video && decoder_threads != kSingleDecoderThread;
  if (openContainer(path, source, print_failures) < 0) return -1;

  if (avformat_find_stream_info(source.format_context, nullptr) < 0) {
    if (print_failures) printFailure(tr(L"ストリーム情報を取得できませんでした\n"));
    closeMediaSource(source);
    return -1;
  }
  source.stream_index = firstStreamOfKind(*source.format_context, kind);
  if (source.stream_index < 0) return reportNoStream(source, kind, print_failures);
  source.codec_parameters = source.format_context->streams[source.stream_index]->codecpar;
  if (openDecoder(source, kind, decoder_threads, print_failures) < 0) {
    closeMediaSource(source);
    return -1;
  }
  return 0;
}

// The stream's disposition (default, cover picture) and the library's own best-stream choice
// are deliberately not weighed.
int32_t firstStreamOfKind(const AVFormatContext& format_context, MediaKind kind) {
  for (unsigned i = 0; i < format_context.nb_streams; ++i) {
    if (format_context.streams[i]->codecpar->codec_type == wantedType(kind))
      return static_cast<int32_t>(i);
  }
  return -1;
}

AVCodecContext* openStreamDecoder(const AVCodecParameters& parameters, int decoder_threads) {
  AVCodecContext* context = nullptr;
  makeDecoder(parameters, decoder_threads, AVRational{0, 1}, &context);
  return context;
}

int reopenVideoWithOneThread(MediaSource& source) {
  if (source.frame != nullptr) av_frame_unref(source.frame);
  if (source.packet != nullptr) av_packet_unref(source.packet);
  // A source is opened again at most once: after it, it no longer watches for damage.
  avcodec_free_context(&source.retired_decoder_context);
  avformat_close_input(&source.retired_format_context);
  source.retired_decoder_context = source.decoder_context;
  source.retired_format_context = source.format_context;
  source.decoder_context = nullptr;
  source.format_context = nullptr;
  const bool picture_failed = source.picture_failed;
  const int opened = openMediaSource(source.path, source, MediaKind::Video, kSingleDecoderThread,
                                     /*print_failures=*/false);
  source.picture_failed = picture_failed;
  return opened;
}

int useOneDecoderThread(MediaSource& source) {
  avcodec_free_context(&source.decoder_context);
  source.watch_damage = false;
  if (openDecoder(source, MediaKind::Video, kSingleDecoderThread, /*print_failures=*/false) == 0)
    return 0;
  closeMediaSource(source);
  return -1;
}

void closeMediaSource(MediaSource& source) {
  releaseFrameScaler(source.scaler);
  avcodec_free_context(&source.decoder_context);
  avformat_close_input(&source.format_context);
  avcodec_free_context(&source.retired_decoder_context);
  avformat_close_input(&source.retired_format_context);
}

void closeVideoSource(MediaSource& source) {
  // The frames held on their way to the movie and those in the graph hold the decoder's
  // buffers, which go before the decoder does.
  source.selection = FrameSelection{};
  source.filter = VideoFilter{};
  av_frame_free(&source.frame);
  av_packet_free(&source.packet);
  closeMediaSource(source);
  avformat_network_deinit();
}
