/*
 * Turns rendered RGB pictures and 8-bit samples into a video file through the FFmpeg encoders and
 * muxer, with all state held in one PreviewVideo. Opening picks a container from the file name,
 * then codecs that it takes, then sets up both encoders and streams before the header is written.
 * Pictures are converted and encoded at once, while sound gathers in pending until it fills an
 * audio frame. After each frame sent, drainEncoder moves the finished packets to the muxer. The
 * calls must run in the order open, write, finish, because finishing flushes both encoders and
 * ends the file.
 */
#include "qvnplay/output/preview_video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "qvnplay/machine/player_contract.h"

namespace {

/// Lossless picture codecs, in the order in which they are tried.
constexpr AVCodecID kLosslessVideo[] = {AV_CODEC_ID_FFV1, AV_CODEC_ID_UTVIDEO, AV_CODEC_ID_PNG,
                                        AV_CODEC_ID_QTRLE};
/// Sound codecs that take any sample rate, in the order in which they are tried (plain PCM
/// before FLAC, which AVI takes but cannot time).
constexpr AVCodecID kLosslessAudio[] = {AV_CODEC_ID_ALAC, AV_CODEC_ID_PCM_S16LE,
                                        AV_CODEC_ID_FLAC};
/// Samples per audio frame for encoders that take any number.
constexpr int kFreeSoundFrameSamples = 1024;
// The level subtracted before scaling by 256, so 0x80 becomes 0, 0 becomes -32768 and 255 becomes
// 32512, all within 16 bits.
constexpr int kPcmSilence = 0x80;
/// Quick enough for a long movie; the coding is lossless at any preset, a slower one only
/// makes the file smaller.
constexpr const char* kH264Preset = "veryfast";
/// Quantiser 0: x264 codes the Y'CbCr picture without loss.
constexpr const char* kH264LosslessQp = "0";
/// The RGB to Y'CbCr conversion rounds each level and takes every pixel's own colour.
constexpr int kColourConversionFlags = SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// The query can also answer with a negative code when the container does not know; comparing with
// 1 counts that as a no.
bool containerTakes(const AVOutputFormat* container, AVCodecID id) {
  return avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) == 1;
}

// FFmpeg 7.1 asks the codec what it takes through avcodec_get_supported_config and
// deprecates the lists in AVCodec; 5.1 has only the lists. A null list means anything.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
template <typename T>
const T* supportedList(const AVCodec* codec, AVCodecConfig config) {
  const void* list = nullptr;
  int count = 0;
  // A failed query gives null too, so callers treat it like a codec that publishes no list.
  if (avcodec_get_supported_config(nullptr, codec, config, 0, &list, &count) < 0) return nullptr;
  return static_cast<const T*>(list);
}
const int* sampleRatesOf(const AVCodec* codec) {
  return supportedList<int>(codec, AV_CODEC_CONFIG_SAMPLE_RATE);
}
const AVPixelFormat* pixelFormatsOf(const AVCodec* codec) {
  return supportedList<AVPixelFormat>(codec, AV_CODEC_CONFIG_PIX_FORMAT);
}
const AVSampleFormat* sampleFormatsOf(const AVCodec* codec) {
  return supportedList<AVSampleFormat>(codec, AV_CODEC_CONFIG_SAMPLE_FORMAT);
}
#else
const int* sampleRatesOf(const AVCodec* codec) { return codec->supported_samplerates; }
const AVPixelFormat* pixelFormatsOf(const AVCodec* codec) { return codec->pix_fmts; }
const AVSampleFormat* sampleFormatsOf(const AVCodec* codec) { return codec->sample_fmts; }
#endif

// The list ends with a 0 entry, which is why the loop needs no count.
bool takesSampleRate(const AVCodec* codec, int rate) {
  const int* rates = sampleRatesOf(codec);
  if (rates == nullptr) return true;
  for (const int* r = rates; *r != 0; ++r)
    if (*r == rate) return true;
  return false;
}

// H.264 is fixed at 4:4:4 so that no colour is shared between pixels. For other codecs FFmpeg
// picks the listed format that loses least from RGB24; the 0 says that the source has no alpha.
AVPixelFormat pictureFormatFor(const AVCodec* codec) {
  if (codec->id == AV_CODEC_ID_H264) return AV_PIX_FMT_YUV444P;
  return avcodec_find_best_pix_fmt_of_list(pixelFormatsOf(codec), AV_PIX_FMT_RGB24, 0, nullptr);
}

// Takes only 16-bit samples, interleaved or planar. With one channel both have the same layout in
// data[0], so encodeSoundFrame can copy pending straight in. A codec with neither, or without a
// list, yields NONE and is passed over by choosePreviewCodecs.
AVSampleFormat sampleFormatFor(const AVCodec* codec) {
  for (const AVSampleFormat* f = sampleFormatsOf(codec); f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) return *f;
  return AV_SAMPLE_FMT_NONE;
}

// The result is false in every case, so that a caller can set the message and leave in one
// statement.
bool fail(std::string& error, const std::string& step, int code) {
  error = "preview " + step + ": " + avErrorText(code);
  return false;
}

// The order matters: the context's settings come before avcodec_open2, and the stream's parameters
// are copied after it, since opening may fill in codec headers that the container needs.
bool openVideoEncoder(PreviewVideo& p, const AVCodec* codec, const VideoField& field,
                      bool wide_pixels, std::string& error) {
  p.video.reset(avcodec_alloc_context3(codec));
  if (!p.video) return fail(error, "video encoder", AVERROR(ENOMEM));
  AVCodecContext* c = p.video.get();
  c->width = p.width;
  c->height = p.height;
  c->pix_fmt = pictureFormatFor(codec);
  // One picture per video field: 59736 T-states of the 3579545 Hz clock at 60 Hz, 71364 at
  // 50 Hz.
  const auto field_tstates = static_cast<int>(field.t_states);
  // One tick is one field, so a picture's timestamp is simply its field number: field 60 at 59736
  // T-states starts at 60 * 59736 / 3579545, about 1.0013 s.
  c->time_base = AVRational{field_tstates, static_cast<int>(kZ80ClockHz)};
  c->framerate = AVRational{static_cast<int>(kZ80ClockHz), field_tstates};
  // Only a display hint; the pixels are stored unchanged. At 8:7 a row of 512 pixels is shown
  // about 585 wide.
  c->sample_aspect_ratio = wide_pixels ? AVRational{8, 7} : AVRational{1, 1};
  if (codec->id == AV_CODEC_ID_H264) {
    av_opt_set(c->priv_data, "preset", kH264Preset, 0);
    av_opt_set(c->priv_data, "qp", kH264LosslessQp, 0);
    // Names the matrix and range that the scaler uses by default, so that a player undoes the same
    // conversion instead of guessing from the picture size.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
  }
  // Some containers keep the codec headers once in the file header rather than in the packets. The
  // encoder must know this before it is opened.
  if (p.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int code = avcodec_open2(c, codec, nullptr);
  if (code < 0) return fail(error, "video encoder", code);
  p.video_stream = avformat_new_stream(p.format.get(), nullptr);
  if (p.video_stream == nullptr) return fail(error, "video stream", AVERROR(ENOMEM));
  // Only a wish: writing the header may replace it, so drainEncoder rescales each packet's times.
  p.video_stream->time_base = c->time_base;
  p.video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
  code = avcodec_parameters_from_context(p.video_stream->codecpar, c);
  if (code < 0) return fail(error, "video stream", code);

  p.picture.reset(av_frame_alloc());
  if (!p.picture) return fail(error, "video frame", AVERROR(ENOMEM));
  p.picture->format = c->pix_fmt;
  p.picture->width = p.width;
  p.picture->height = p.height;
  code = av_frame_get_buffer(p.picture.get(), 0);
  if (code < 0) return fail(error, "video frame", code);
  // Input and output have the same size, so this converts the pixel format and never resizes.
  p.scaler.reset(sws_getContext(p.width, p.height, AV_PIX_FMT_RGB24, p.width, p.height,
                                c->pix_fmt, kColourConversionFlags, nullptr, nullptr, nullptr));
  if (!p.scaler) return fail(error, "picture conversion", AVERROR(EINVAL));
  return true;
}

// Follows the same order as the video side. Its time base is one sample, so timestamps count
// samples.
bool openAudioEncoder(PreviewVideo& p, const AVCodec* codec, std::string& error) {
  p.audio.reset(avcodec_alloc_context3(codec));
  if (!p.audio) return fail(error, "audio encoder", AVERROR(ENOMEM));
  AVCodecContext* c = p.audio.get();
  c->sample_fmt = sampleFormatFor(codec);
  c->sample_rate = kSampleRateHz;
  c->time_base = AVRational{1, kSampleRateHz};
  const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  int code = av_channel_layout_copy(&c->ch_layout, &mono);
  if (code < 0) return fail(error, "audio encoder", code);
  if (p.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  code = avcodec_open2(c, codec, nullptr);
  if (code < 0) return fail(error, "audio encoder", code);
  p.audio_stream = avformat_new_stream(p.format.get(), nullptr);
  if (p.audio_stream == nullptr) return fail(error, "audio stream", AVERROR(ENOMEM));
  p.audio_stream->time_base = c->time_base;
  code = avcodec_parameters_from_context(p.audio_stream->codecpar, c);
  if (code < 0) return fail(error, "audio stream", code);

  // A frame size of 0 means that the encoder sets none. 1024 samples then make a frame of about 65
  // ms at 15699 Hz.
  const bool any_size = c->frame_size == 0 ||
                        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  p.sound_frame_samples = any_size ? kFreeSoundFrameSamples : c->frame_size;
  p.sound.reset(av_frame_alloc());
  if (!p.sound) return fail(error, "audio frame", AVERROR(ENOMEM));
  p.sound->format = c->sample_fmt;
  p.sound->sample_rate = kSampleRateHz;
  // The buffer is allocated for a full frame; encodeSoundFrame may later use less of it but must
  // not exceed it.
  p.sound->nb_samples = p.sound_frame_samples;
  code = av_channel_layout_copy(&p.sound->ch_layout, &mono);
  if (code >= 0) code = av_frame_get_buffer(p.sound.get(), 0);
  if (code < 0) return fail(error, "audio frame", code);
  return true;
}

/// Moves every packet that the encoder has ready into the file.
bool drainEncoder(PreviewVideo& p, AVCodecContext* codec, AVStream* stream, std::string& error) {
  for (;;) {
    int code = avcodec_receive_packet(codec, p.packet.get());
    // EAGAIN means that the encoder wants more input, EOF that a flush is complete. Both end the
    // loop normally.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return fail(error, "encoding", code);
    av_packet_rescale_ts(p.packet.get(), codec->time_base, stream->time_base);
    p.packet->stream_index = stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the same one serves
    // the next round. It may hold packets back to put sound and pictures in time order.
    code = av_interleaved_write_frame(p.format.get(), p.packet.get());
    if (code < 0) return fail(error, "writing", code);
  }
}

// Needs count samples in pending, and count no larger than sound_frame_samples.
bool encodeSoundFrame(PreviewVideo& p, int count, std::string& error) {
  AVFrame* frame = p.sound.get();
  // The encoder may still refer to the previous frame's buffer; this gives the frame a fresh one
  // in that case, so that the copy below cannot change sound already sent.
  int code = av_frame_make_writable(frame);
  if (code < 0) return fail(error, "audio frame", code);
  frame->nb_samples = count;
  std::memcpy(frame->data[0], p.pending.data(), static_cast<size_t>(count) * sizeof(int16_t));
  frame->pts = p.sound_pts;
  p.sound_pts += count;
  p.pending.erase(p.pending.begin(), p.pending.begin() + count);
  code = avcodec_send_frame(p.audio.get(), frame);
  if (code < 0) return fail(error, "audio encoding", code);
  return drainEncoder(p, p.audio.get(), p.audio_stream, error);
}

// A null frame tells the encoder that no input follows, after which it releases its delayed
// packets. EOF here means that it was flushed before, which is harmless.
bool flushEncoder(PreviewVideo& p, AVCodecContext* codec, AVStream* stream, std::string& error) {
  const int code = avcodec_send_frame(codec, nullptr);
  if (code < 0 && code != AVERROR_EOF) return fail(error, "flushing", code);
  return drainEncoder(p, codec, stream, error);
}

/// The rest of the sound, as a last frame that is as long as the encoder needs it.
bool encodeLastSound(PreviewVideo& p, std::string& error) {
  if (p.pending.empty()) return true;
  const bool small_last = p.audio->frame_size == 0 ||
                          (p.audio->codec->capabilities &
                           (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
  // Pads with zeros, which are silence in signed samples. With 300 samples left and a frame size
  // of 4096, 3796 are added. writePreviewSound leaves less than a whole frame, so this never cuts
  // sound off.
  if (!small_last) p.pending.resize(static_cast<size_t>(p.sound_frame_samples), 0);
  return encodeSoundFrame(p, static_cast<int>(p.pending.size()), error);
}

}  // namespace

// Either member stays null when nothing suits, and openPreviewVideo turns that into an error.
PreviewCodecs choosePreviewCodecs(const AVOutputFormat* container, bool allow_h264) {
  PreviewCodecs codecs;
  if (allow_h264 && containerTakes(container, AV_CODEC_ID_H264))
    codecs.video = avcodec_find_encoder(AV_CODEC_ID_H264);
  for (AVCodecID id : kLosslessVideo) {
    // Tested before each candidate, so an H.264 encoder found above also skips the whole list.
    if (codecs.video != nullptr) break;
    // The container may take a codec for which FFmpeg was built without an encoder; the result is
    // then null and the next one is tried.
    if (containerTakes(container, id)) codecs.video = avcodec_find_encoder(id);
  }
  for (AVCodecID id : kLosslessAudio) {
    if (!containerTakes(container, id)) continue;
    const AVCodec* codec = avcodec_find_encoder(id);
    if (codec != nullptr && takesSampleRate(codec, kSampleRateHz) &&
        sampleFormatFor(codec) != AV_SAMPLE_FMT_NONE) {
      codecs.audio = codec;
      break;
    }
  }
  return codecs;
}

// After a failure the preview may be partly set up; the caller drops it, and removes the file if
// file_created is set.
bool openPreviewVideo(PreviewVideo& preview, const std::string& path, int width, int height,
                      const VideoField& field, bool wide_pixels, bool allow_h264,
                      std::string& error) {
  preview.path = path;
  preview.width = width;
  preview.height = height;
  const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
  if (container == nullptr) {
    error = "no video container is known for the name " + path;
    return false;
  }
  AVFormatContext* format = nullptr;
  int code = avformat_alloc_output_context2(&format, container, nullptr, path.c_str());
  if (code < 0 || format == nullptr) return fail(error, "container", code);
  // From here the preview owns the context; the raw pointer is only a shorthand.
  preview.format.reset(format);
  const PreviewCodecs codecs = choosePreviewCodecs(format->oformat, allow_h264);
  if (codecs.video == nullptr || codecs.audio == nullptr) {
    error = std::string("the container ") + format->oformat->name +
            " takes none of the video and sound codecs that the preview can use";
    return false;
  }
  preview.packet.reset(av_packet_alloc());
  if (!preview.packet) return fail(error, "packet", AVERROR(ENOMEM));
  if (!openVideoEncoder(preview, codecs.video, field, wide_pixels, error)) return false;
  if (!openAudioEncoder(preview, codecs.audio, error)) return false;
  // The file is created only after both encoders have opened, so an unsuitable codec leaves a file
  // already at path untouched. Formats flagged NOFILE do their own output.
  if (!(format->oformat->flags & AVFMT_NOFILE)) {
    code = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return fail(error, "cannot create " + path, code);
    preview.file_created = true;
  }
  // Must follow the creation of both streams, since the header describes them.
  code = avformat_write_header(format, nullptr);
  if (code < 0) return fail(error, "header", code);
  return true;
}

bool writePreviewPicture(PreviewVideo& preview, const uint8_t* rgb, int64_t field,
                         std::string& error) {
  AVFrame* frame = preview.picture.get();
  // As with the sound, the encoder may still hold the last picture's buffer.
  int code = av_frame_make_writable(frame);
  if (code < 0) return fail(error, "video frame", code);
  const uint8_t* source[1] = {rgb};
  // Rows are packed without padding, three bytes a pixel: 1536 bytes for a width of 512.
  const int source_stride[1] = {preview.width * 3};
  sws_scale(preview.scaler.get(), source, source_stride, 0, preview.height, frame->data,
            frame->linesize);
  // Field numbers must rise from call to call, as the encoder expects increasing timestamps.
  frame->pts = field;
  code = avcodec_send_frame(preview.video.get(), frame);
  if (code < 0) return fail(error, "video encoding", code);
  return drainEncoder(preview, preview.video.get(), preview.video_stream, error);
}

bool writePreviewSound(PreviewVideo& preview, const uint8_t* samples, size_t count,
                       std::string& error) {
  for (size_t i = 0; i < count; ++i)
    preview.pending.push_back(static_cast<int16_t>((samples[i] - kPcmSilence) * 256));
  // A 60 Hz field brings about 262 samples, so a 1024-sample frame fills roughly every fourth
  // call; the remainder waits in pending.
  while (preview.pending.size() >= static_cast<size_t>(preview.sound_frame_samples))
    if (!encodeSoundFrame(preview, preview.sound_frame_samples, error)) return false;
  return true;
}

// The last samples go in before the flush, because an encoder takes no frames after it, and the
// trailer follows once both encoders are empty.
bool finishPreviewVideo(PreviewVideo& preview, std::string& error) {
  if (!encodeLastSound(preview, error)) return false;
  if (!flushEncoder(preview, preview.video.get(), preview.video_stream, error)) return false;
  if (!flushEncoder(preview, preview.audio.get(), preview.audio_stream, error)) return false;
  const int code = av_write_trailer(preview.format.get());
  if (code < 0) return fail(error, "trailer", code);
  // The streams belong to this context, so video_stream and audio_stream must not be used
  // afterwards. The encoders remain, and previewVideoCodecName still works.
  preview.format.reset();
  return true;
}

// Gives "none" while no encoder context exists, as before opening.
const char* previewVideoCodecName(const PreviewVideo& preview) {
  return preview.video ? preview.video->codec->name : "none";
}
