#include "media/media_source.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

/// The word that the messages put in for the kind of stream, indexed by MediaKind.
const wchar_t* const kKindWords[] = {L"ビデオ", L"オーディオ"};

const wchar_t* kindWord(MediaKind kind) { return kKindWords[kind == MediaKind::Audio ? 1 : 0]; }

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
    if (print_failures) consolePrint(L"入力ファイルを開けませんでした: %ls\n", path);
    return -1;
  }
  return 0;
}

/// The first stream of the wanted type in container order; the stream's disposition (default,
/// cover picture) and the library's own best-stream choice are deliberately not weighed.
int32_t firstStreamOfType(const AVFormatContext* format_context, AVMediaType type) {
  for (unsigned i = 0; i < format_context->nb_streams; ++i) {
    if (format_context->streams[i]->codecpar->codec_type == type) return static_cast<int32_t>(i);
  }
  return -1;
}

/// Makes and opens the decoder for the chosen stream. Threads change when the decoder gives
/// its frames, not which: frame threads hold some back, and the fetch drains them at the end.
/// That holds for intact data only: a picture that a frame thread of the H.264 decoder
/// conceals is made from whatever its reference pictures hold at that moment. So a threaded
/// H.264 decoder reports every error it detects instead of concealing it silently, and the
/// fetch then goes on with one thread (video_fetch.h). (The other decoders conceal the same
/// way on every thread; some of them trip over their own checks when told to report.)
int openDecoder(MediaSource& source, MediaKind kind, int decoder_threads, bool print_failures) {
  const AVCodec* decoder = avcodec_find_decoder(source.codec_parameters->codec_id);
  if (decoder == nullptr) {
    if (print_failures) consolePrint(L"対応する%lsデコーダが見つかりません\n", kindWord(kind));
    return -1;
  }
  source.decoder_context = avcodec_alloc_context3(decoder);
  if (source.decoder_context == nullptr) {
    if (print_failures) consolePrint(L"デコーダコンテキストを確保できません\n");
    return -1;
  }
  if (avcodec_parameters_to_context(source.decoder_context, source.codec_parameters) < 0) {
    if (print_failures) consolePrint(L"デコーダコンテキストにパラメータを適用できません\n");
    return -1;
  }
  source.decoder_context->thread_count = decoder_threads;
  if (decoder_threads != kSingleDecoderThread) {
    source.decoder_context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (source.codec_parameters->codec_id == AV_CODEC_ID_H264)
      source.decoder_context->err_recognition |= AV_EF_EXPLODE;
  }
  if (avcodec_open2(source.decoder_context, decoder, nullptr) < 0) {
    if (print_failures) consolePrint(L"デコーダを開けませんでした\n");
    return -1;
  }
  return 0;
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
    if (print_failures) consolePrint(L"ストリーム情報を取得できませんでした\n");
    closeMediaSource(source);
    return -1;
  }
  source.stream_index = firstStreamOfType(source.format_context, wantedType(kind));
  if (source.stream_index < 0) {
    if (print_failures) consolePrint(L"%lsストリームが見つかりませんでした\n", kindWord(kind));
    closeMediaSource(source);
    return -1;
  }
  source.codec_parameters = source.format_context->streams[source.stream_index]->codecpar;
  if (openDecoder(source, kind, decoder_threads, print_failures) < 0) {
    closeMediaSource(source);
    return -1;
  }
  return 0;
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

void closeMediaSource(MediaSource& source) {
  releaseFrameScaler(source.scaler);
  avcodec_free_context(&source.decoder_context);
  avformat_close_input(&source.format_context);
  avcodec_free_context(&source.retired_decoder_context);
  avformat_close_input(&source.retired_format_context);
}

void closeVideoSource(MediaSource& source) {
  av_frame_free(&source.frame);
  av_packet_free(&source.packet);
  closeMediaSource(source);
  avformat_network_deinit();
}
