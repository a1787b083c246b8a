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
int openContainer(const wchar_t* path, MediaSource& source) {
  int opened;
  {
    const std::string utf8_path = wideToUtf8(path);
    avformat_network_init();
    source.format_context = nullptr;
    opened = avformat_open_input(&source.format_context, utf8_path.c_str(), nullptr, nullptr);
  }
  if (opened < 0) {
    source.format_context = nullptr;
    consolePrint(L"入力ファイルを開けませんでした: %ls\n", path);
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

/// Makes and opens the decoder for the chosen stream, with the library's defaults.
int openDecoder(MediaSource& source, MediaKind kind) {
  const AVCodec* decoder = avcodec_find_decoder(source.codec_parameters->codec_id);
  if (decoder == nullptr) {
    consolePrint(L"対応する%lsデコーダが見つかりません\n", kindWord(kind));
    return -1;
  }
  source.decoder_context = avcodec_alloc_context3(decoder);
  if (source.decoder_context == nullptr) {
    consolePrint(L"デコーダコンテキストを確保できません\n");
    return -1;
  }
  if (avcodec_parameters_to_context(source.decoder_context, source.codec_parameters) < 0) {
    consolePrint(L"デコーダコンテキストにパラメータを適用できません\n");
    return -1;
  }
  if (avcodec_open2(source.decoder_context, decoder, nullptr) < 0) {
    consolePrint(L"デコーダを開けませんでした\n");
    return -1;
  }
  return 0;
}

}  // namespace

int openMediaSource(const wchar_t* path, MediaSource& source, MediaKind kind) {
  source.decoder_context = nullptr;
  source.packet_pending = false;
  source.input_ended = false;
  source.picture_failed = false;
  if (openContainer(path, source) < 0) return -1;

  if (avformat_find_stream_info(source.format_context, nullptr) < 0) {
    consolePrint(L"ストリーム情報を取得できませんでした\n");
    closeMediaSource(source);
    return -1;
  }
  source.stream_index = firstStreamOfType(source.format_context, wantedType(kind));
  if (source.stream_index < 0) {
    consolePrint(L"%lsストリームが見つかりませんでした\n", kindWord(kind));
    closeMediaSource(source);
    return -1;
  }
  source.codec_parameters = source.format_context->streams[source.stream_index]->codecpar;
  if (openDecoder(source, kind) < 0) {
    closeMediaSource(source);
    return -1;
  }
  return 0;
}

void closeMediaSource(MediaSource& source) {
  avcodec_free_context(&source.decoder_context);
  avformat_close_input(&source.format_context);
}

void closeVideoSource(MediaSource& source) {
  av_frame_free(&source.frame);
  av_packet_free(&source.packet);
  closeMediaSource(source);
  avformat_network_deinit();
}
