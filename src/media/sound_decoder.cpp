#include "media/sound_decoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "media/audio_track.h"
#include "setup/console.h"

namespace {

/// The least room for one conversion, also used to empty the resampler at the end.
constexpr int kChunkMinSamples = 1024;
constexpr AVSampleFormat kTrackSampleFormat = AV_SAMPLE_FMT_S16;

bool ensureChunk(SoundDecoder& decoder, int samples) {
  samples = std::max(samples, kChunkMinSamples);
  if (samples <= decoder.chunk_samples) return true;
  decoder.chunk.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(samples) * sizeof(int16_t))));
  decoder.chunk_samples = decoder.chunk ? samples : 0;
  return decoder.chunk ? true : reportSoundAllocationFailure();
}

/// Runs one conversion with room for everything it can give and passes the result on.
/// A null input asks the resampler for the samples it still holds.
bool convertInto(SoundDecoder& decoder, const uint8_t* const* input, int input_samples,
                 int* produced) {
  const int room = swr_get_out_samples(decoder.resampler.get(), input_samples);
  if (room < 0) {
    printFailure(tr(L"音声のリサンプリングに失敗しました\n"));
    return false;
  }
  if (!ensureChunk(decoder, room)) return false;
  uint8_t* output[] = {decoder.chunk.get()};
  const int converted = swr_convert(decoder.resampler.get(), output, decoder.chunk_samples,
                                    const_cast<const uint8_t**>(input), input_samples);
  if (converted < 0) {
    printFailure(tr(L"音声のリサンプリングに失敗しました\n"));
    return false;
  }
  *produced = converted;
  decoder.decoded += converted;
  return passSamples(decoder.output, reinterpret_cast<const int16_t*>(decoder.chunk.get()),
                     converted);
}

/// Takes the samples that the resampler's filter still holds back.
bool flushResampler(SoundDecoder& decoder) {
  for (;;) {
    int produced = 0;
    if (!convertInto(decoder, nullptr, 0, &produced)) return false;
    if (produced == 0) return true;
  }
}

/// Sets the resampler up for mono 16-bit at the PCM port's rate from the given input.
bool setUpResampler(SoundDecoder& decoder, const AVChannelLayout& layout, int format, int rate) {
  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);
  int result = av_channel_layout_copy(&decoder.input_layout, &layout);
  if (result >= 0) {
    // A fresh context for every setup, so that nothing of an earlier input lingers in it.
    decoder.resampler.reset();
    SwrContext* resampler = swr_alloc();
    result = swr_alloc_set_opts2(&resampler, &mono, kTrackSampleFormat, kSampleRate,
                                 &decoder.input_layout, static_cast<AVSampleFormat>(format), rate,
                                 0, nullptr);
    decoder.resampler.reset(resampler);
  }
  av_channel_layout_uninit(&mono);
  if (result >= 0) result = swr_init(decoder.resampler.get());
  if (result < 0) {
    printFailure(tr(L"音声のリサンプラを設定できませんでした\n"));
    return false;
  }
  decoder.input_format = format;
  decoder.input_rate = rate;
  return true;
}

/// The resampler reads as many planes and bytes as it was set up for; a frame whose layout,
/// format or rate differs (a stream that changes in mid-file) would be read out of bounds.
/// Such a frame first empties the resampler and then sets it up anew.
bool followInputChange(SoundDecoder& decoder, const AVFrame& frame) {
  if (decoder.resampler && frame.format == decoder.input_format &&
      frame.sample_rate == decoder.input_rate &&
      av_channel_layout_compare(&frame.ch_layout, &decoder.input_layout) == 0) {
    return true;
  }
  if (decoder.resampler && !flushResampler(decoder)) return false;
  return setUpResampler(decoder, frame.ch_layout, frame.format, frame.sample_rate);
}

/// Receives every frame that the decoder has ready and resamples it onto the track, noting
/// where its samples begin and what time its timestamp gives them.
bool receiveFrames(SoundDecoder& decoder) {
  AVFrame* frame = decoder.frame.get();
  while (avcodec_receive_frame(decoder.source->decoder_context, frame) == 0) {
    int produced = 0;
    bool ok = followInputChange(decoder, *frame);
    if (ok) {
      noteSoundFrame(decoder.timeline, frame->best_effort_timestamp, decoder.time_base,
                     frame->nb_samples, frame->sample_rate, decoder.decoded);
      ok = convertInto(decoder, frame->extended_data, frame->nb_samples, &produced);
    }
    av_frame_unref(frame);
    if (!ok) return false;
  }
  return true;
}

/// Sends one packet (null: the end of the input) and takes what it yields. A packet that the
/// decoder refuses as broken is dropped without a word.
bool decodePacket(SoundDecoder& decoder, const AVPacket* packet) {
  AVCodecContext* decoder_context = decoder.source->decoder_context;
  int sent = avcodec_send_packet(decoder_context, packet);
  if (sent == AVERROR(EAGAIN)) {
    if (!receiveFrames(decoder)) return false;
    sent = avcodec_send_packet(decoder_context, packet);
  }
  if (sent < 0) return true;
  return receiveFrames(decoder);
}

/// Whether the decoder knows its sound's rate, channels and sample format before the first
/// packet. Containers such as MPEG-TS leave them to the packets; a stream of that kind that
/// has no packets at all still makes a (silent) track.
bool soundIsDescribed(const AVCodecContext& context) {
  return context.sample_rate > 0 && context.ch_layout.nb_channels > 0 &&
         context.sample_fmt != AV_SAMPLE_FMT_NONE;
}

/// After the last packet: whatever the decoder, the resampler and the video probe hold back.
bool finishSoundDecoder(SoundDecoder& decoder) {
  if (!decodePacket(decoder, nullptr)) return false;
  if (decoder.resampler && !flushResampler(decoder)) return false;
  finishVideoStartProbe(decoder.probe);
  decoder.ended = true;
  return true;
}

}  // namespace

bool reportSoundAllocationFailure() {
  printFailure(tr(L"音声用mallocに失敗しました\n"));
  return false;
}

// The resampler's input is set from the decoder as it stands after the open, or, when the
// decoder does not tell it yet, from the first decoded frame.
bool startSoundDecoder(SoundDecoder& decoder, MediaSource& source, SampleStream output) {
  decoder.source = &source;
  decoder.output = output;
  decoder.timeline.jumps = timestampJumpsOf(*source.format_context);
  decoder.time_base = source.format_context->streams[source.stream_index]->time_base;
  startVideoStartProbe(decoder.probe, *source.format_context);
  const AVCodecContext* context = source.decoder_context;
  if (soundIsDescribed(*context) &&
      !setUpResampler(decoder, context->ch_layout, context->sample_fmt, context->sample_rate)) {
    return false;
  }
  decoder.packet.reset(av_packet_alloc());
  decoder.frame.reset(av_frame_alloc());
  if (!decoder.packet || !decoder.frame) return reportSoundAllocationFailure();
  return ensureChunk(decoder, kChunkMinSamples);
}

bool decodeSoundStep(SoundDecoder& decoder) {
  if (decoder.ended) return true;
  MediaSource& source = *decoder.source;
  AVPacket* packet = decoder.packet.get();
  if (av_read_frame(source.format_context, packet) < 0) return finishSoundDecoder(decoder);
  bool ok = true;
  if (packet->stream_index == source.stream_index) {
    ok = decodePacket(decoder, packet);
  } else {
    probeVideoPacket(decoder.probe, *packet);
  }
  av_packet_unref(packet);
  return ok;
}

bool videoStartSettled(const SoundDecoder& decoder) { return decoder.probe.done || decoder.ended; }

VideoStart settledVideoStart(SoundDecoder& decoder) { return decoder.probe.start; }
