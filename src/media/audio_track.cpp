#include "media/audio_track.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "media/ffmpeg_handles.h"
#include "media/loudness_correction.h"
#include "media/sound_placement.h"
#include "media/video_start.h"
#include "setup/console.h"

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
/// Silence after the end of the sound, so that the player never runs out of samples.
constexpr int64_t kMarginSeconds = 2;
constexpr int64_t kMarginSamples = kMarginSeconds * kSampleRate;
/// The most silence that the sound of a container that does not tell its length may get
/// between or before its stretches, all together.
constexpr int64_t kLongestSilenceSamples =
    static_cast<int64_t>(kLongestTimestampJumpSeconds) * kSampleRate;
/// The first room of a track whose length the container does not tell; it doubles as needed.
constexpr int64_t kGrowableStartSamples = 16 * kSampleRate;
/// The least room for one conversion, also used to empty the resampler at the end.
constexpr int kChunkMinSamples = 1024;
constexpr AVSampleFormat kTrackSampleFormat = AV_SAMPLE_FMT_S16;

/// The mono track as it is decoded: 16-bit samples, or, for a job that needs nothing but
/// the 8-bit ones, those, made as the samples come (a track of two hours takes 108 MiB so,
/// 216 MiB in 16 bits). A track of known length keeps its first capacity samples and drops
/// the rest; a growable one gets room for everything.
struct ScratchTrack {
  /// int16_t samples, or uint8_t ones when narrow.
  void* samples = nullptr;
  bool narrow = false;
  int64_t capacity = 0;
  int64_t length = 0;
  bool growable = false;
  /// Samples appended so far, kept or dropped: the position in the decoded sound.
  int64_t decoded = 0;
};

/// The resampler and what it was last set up for, with the room that conversions write into.
/// The members are released in reverse order: chunk, frame, packet, resampler.
size_t sampleBytes(const ScratchTrack& track) {
  return track.narrow ? sizeof(uint8_t) : sizeof(int16_t);
}

struct TrackDecoder {
  MediaSource& source;
  ScratchTrack& track;
  /// The decoded frames' timing, and the time base of their timestamps.
  SoundTimeline& timeline;
  AVRational time_base{};
  ResamplerPtr resampler{};
  AVChannelLayout input_layout{};
  int input_format = AV_SAMPLE_FMT_NONE;
  int input_rate = 0;
  PacketPtr packet{};
  FramePtr frame{};
  AvMemoryPtr chunk{};
  int chunk_samples = 0;

  ~TrackDecoder() { av_channel_layout_uninit(&input_layout); }
};

int reportAllocationFailure() {
  consolePrint(L"音声用mallocに失敗しました\n");
  return -1;
}

/// Makes sure the track has room for count more samples; only a growable one grows.
int makeRoom(ScratchTrack& track, int64_t count) {
  if (!track.growable || track.length + count <= track.capacity) return 0;
  int64_t capacity = std::max<int64_t>(track.capacity, kGrowableStartSamples);
  while (capacity < track.length + count) capacity *= 2;
  void* grown = std::realloc(track.samples, static_cast<size_t>(capacity) * sampleBytes(track));
  if (grown == nullptr) return reportAllocationFailure();
  track.samples = grown;
  track.capacity = capacity;
  return 0;
}

/// Appends samples; what lies beyond the end of a track of known length is dropped.
int appendSamples(ScratchTrack& track, const int16_t* samples, int count) {
  if (makeRoom(track, count) < 0) return -1;
  track.decoded += count;
  const int64_t kept = std::min<int64_t>(count, track.capacity - track.length);
  if (track.narrow) {
    uint8_t* out = static_cast<uint8_t*>(track.samples) + track.length;
    for (int64_t i = 0; i < kept; ++i) out[i] = toUnsignedSample(samples[i]);
  } else {
    std::memcpy(static_cast<int16_t*>(track.samples) + track.length, samples,
                static_cast<size_t>(kept) * sizeof(int16_t));
  }
  track.length += kept;
  return 0;
}

int ensureChunk(TrackDecoder& decoder, int samples) {
  samples = std::max(samples, kChunkMinSamples);
  if (samples <= decoder.chunk_samples) return 0;
  decoder.chunk.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(samples) * sizeof(int16_t))));
  decoder.chunk_samples = decoder.chunk ? samples : 0;
  return decoder.chunk ? 0 : reportAllocationFailure();
}

/// Runs one conversion with room for everything it can give and appends the result.
/// A null input asks the resampler for the samples it still holds.
int convertInto(TrackDecoder& decoder, const uint8_t* const* input, int input_samples, int* produced) {
  const int room = swr_get_out_samples(decoder.resampler.get(), input_samples);
  if (room < 0 || ensureChunk(decoder, room) < 0) {
    if (room < 0) consolePrint(L"音声のリサンプリングに失敗しました\n");
    return -1;
  }
  uint8_t* output[] = {decoder.chunk.get()};
  const int converted = swr_convert(decoder.resampler.get(), output, decoder.chunk_samples,
                                    const_cast<const uint8_t**>(input), input_samples);
  if (converted < 0) {
    consolePrint(L"音声のリサンプリングに失敗しました\n");
    return -1;
  }
  *produced = converted;
  return appendSamples(decoder.track, reinterpret_cast<const int16_t*>(decoder.chunk.get()), converted);
}

/// Takes the samples that the resampler's filter still holds back.
int flushResampler(TrackDecoder& decoder) {
  for (;;) {
    int produced = 0;
    if (convertInto(decoder, nullptr, 0, &produced) < 0) return -1;
    if (produced == 0) return 0;
  }
}

/// Sets the resampler up for mono 16-bit at the PCM port's rate from the given input.
int setUpResampler(TrackDecoder& decoder, const AVChannelLayout& layout, int format, int rate) {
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
    consolePrint(L"音声のリサンプラを設定できませんでした\n");
    return -1;
  }
  decoder.input_format = format;
  decoder.input_rate = rate;
  return 0;
}

/// The resampler reads as many planes and bytes as it was set up for; a frame whose layout,
/// format or rate differs (a stream that changes in mid-file) would be read out of bounds.
/// Such a frame first empties the resampler and then sets it up anew.
int followInputChange(TrackDecoder& decoder, const AVFrame& frame) {
  if (decoder.resampler && frame.format == decoder.input_format &&
      frame.sample_rate == decoder.input_rate &&
      av_channel_layout_compare(&frame.ch_layout, &decoder.input_layout) == 0) {
    return 0;
  }
  if (decoder.resampler && flushResampler(decoder) < 0) return -1;
  return setUpResampler(decoder, frame.ch_layout, frame.format, frame.sample_rate);
}

/// Receives every frame that the decoder has ready and resamples it onto the track, noting
/// where its samples begin and what time its timestamp gives them.
int receiveFrames(TrackDecoder& decoder) {
  AVFrame* frame = decoder.frame.get();
  while (avcodec_receive_frame(decoder.source.decoder_context, frame) == 0) {
    int produced = 0;
    int result = followInputChange(decoder, *frame);
    if (result == 0) {
      noteSoundFrame(decoder.timeline, frame->best_effort_timestamp, decoder.time_base,
                     frame->nb_samples, frame->sample_rate, decoder.track.decoded);
      result = convertInto(decoder, frame->extended_data, frame->nb_samples, &produced);
    }
    av_frame_unref(frame);
    if (result < 0) return -1;
  }
  return 0;
}

/// Sends one packet (null: the end of the input) and takes what it yields. A packet that the
/// decoder refuses as broken is dropped without a word.
int decodePacket(TrackDecoder& decoder, const AVPacket* packet) {
  AVCodecContext* decoder_context = decoder.source.decoder_context;
  int sent = avcodec_send_packet(decoder_context, packet);
  if (sent == AVERROR(EAGAIN)) {
    if (receiveFrames(decoder) < 0) return -1;
    sent = avcodec_send_packet(decoder_context, packet);
  }
  if (sent < 0) return 0;
  return receiveFrames(decoder);
}

/// Whether the decoder knows its sound's rate, channels and sample format before the first
/// packet. Containers such as MPEG-TS leave them to the packets; a stream of that kind that
/// has no packets at all still makes a (silent) track.
bool soundIsDescribed(const AVCodecContext& context) {
  return context.sample_rate > 0 && context.ch_layout.nb_channels > 0 &&
         context.sample_fmt != AV_SAMPLE_FMT_NONE;
}

/// Decodes every audio packet of the file, then whatever the decoder and the resampler hold
/// back at the end. The resampler's input is set from the decoder as it stands after the open,
/// or, when the decoder does not tell it yet, from the first decoded frame. The video packets
/// of the same pass give the time of the video's first frame.
int decodeTrack(MediaSource& source, ScratchTrack& track, SoundTimeline& timeline,
                VideoStart& video) {
  timeline.jumps = timestampJumpsOf(*source.format_context);
  TrackDecoder decoder{source, track, timeline,
                       source.format_context->streams[source.stream_index]->time_base};
  VideoStartProbe probe;
  startVideoStartProbe(probe, *source.format_context);
  const AVCodecContext* context = source.decoder_context;
  if (soundIsDescribed(*context) &&
      setUpResampler(decoder, context->ch_layout, context->sample_fmt, context->sample_rate) < 0) {
    return -1;
  }
  decoder.packet.reset(av_packet_alloc());
  decoder.frame.reset(av_frame_alloc());
  if (!decoder.packet || !decoder.frame) return reportAllocationFailure();
  if (ensureChunk(decoder, kChunkMinSamples) < 0) return -1;

  AVPacket* packet = decoder.packet.get();
  int result = 0;
  while (result == 0 && av_read_frame(source.format_context, packet) >= 0) {
    if (packet->stream_index == source.stream_index) {
      result = decodePacket(decoder, packet);
    } else {
      probeVideoPacket(probe, *packet);
    }
    av_packet_unref(packet);
  }
  if (result == 0) result = decodePacket(decoder, nullptr);
  if (result == 0 && decoder.resampler) result = flushResampler(decoder);
  video = finishVideoStartProbe(probe);
  return result;
}

/// Room for the whole track: from the container's duration (whole seconds plus the margin),
/// or growable when the container does not tell. Returns -1 after the message when the fixed
/// room cannot be had.
int allocateTrack(int64_t count, bool growable, ScratchTrack& track) {
  track.growable = growable;
  if (growable) return makeRoom(track, 1);
  track.samples = std::calloc(static_cast<size_t>(count), sampleBytes(track));
  track.capacity = count;
  return track.samples != nullptr ? 0 : reportAllocationFailure();
}

/// Releases what the extraction holds and closes the source; the message is already out.
std::nullptr_t abandonExtraction(MediaSource& source, ScratchTrack& track) {
  std::free(track.samples);
  closeMediaSource(source);
  return nullptr;
}

/// The pieces as far as the movie's count samples reach.
std::vector<SoundPiece> piecesWithin(std::vector<SoundPiece> pieces, int64_t count) {
  std::vector<SoundPiece> within;
  for (SoundPiece& piece : pieces) {
    if (piece.movie_pos >= count) break;
    piece.track_to = std::min(piece.track_to, piece.track_from + (count - piece.movie_pos));
    within.push_back(piece);
  }
  return within;
}

/// Moves the pieces of the decoded track to their places on the movie's samples within the
/// same block, and silences the rest of the movie's count samples. The pieces lie in the
/// same order on both, so a piece that moves towards the start never lands on one not yet
/// moved when they go from the first on, and one that moves towards the end never does when
/// they go from the last back.
template <typename Sample>
void placeInTrack(Sample* samples, const std::vector<SoundPiece>& pieces, int64_t count,
                  Sample silence) {
  auto move = [samples](const SoundPiece& piece) {
    std::memmove(samples + piece.movie_pos, samples + piece.track_from,
                 static_cast<size_t>(piece.track_to - piece.track_from) * sizeof(Sample));
  };
  for (const SoundPiece& piece : pieces)
    if (piece.movie_pos <= piece.track_from) move(piece);
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
    if (piece->movie_pos > piece->track_from) move(*piece);
  int64_t movie_pos = 0;
  for (const SoundPiece& piece : pieces) {
    std::fill(samples + movie_pos, samples + piece.movie_pos, silence);
    movie_pos = piece.movie_pos + (piece.track_to - piece.track_from);
  }
  std::fill(samples + movie_pos, samples + count, silence);
}

/// Makes sure the track's block holds count samples.
int holdSamples(ScratchTrack& track, int64_t count) {
  if (count <= track.capacity) return 0;
  void* grown = std::realloc(track.samples, static_cast<size_t>(count) * sampleBytes(track));
  if (grown == nullptr) return reportAllocationFailure();
  track.samples = grown;
  track.capacity = count;
  return 0;
}

/// Where the placed sound ends on the movie's samples.
int64_t placedEnd(const std::vector<SoundPiece>& pieces) {
  if (pieces.empty()) return 0;
  const SoundPiece& last = pieces.back();
  return last.movie_pos + (last.track_to - last.track_from);
}

/// Samples of a track from the container's duration in microseconds: its whole seconds and
/// the margin.
int64_t trackLength(int64_t duration) {
  return (duration / kMicrosecondsPerSecond + kMarginSeconds) * kSampleRate;
}

}  // namespace

void normalizeVolume(int16_t* samples, int64_t count) {
  int32_t peak = 0;
  for (int64_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  if (peak == 0) return;
  const double factor = 32767.0 / peak;
  for (int64_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * factor);
}

uint8_t* silentTrack(int64_t duration, int64_t* count) {
  *count = duration >= 0 ? trackLength(duration) : kMarginSamples;
  uint8_t* samples = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(*count)));
  if (samples == nullptr) {
    reportAllocationFailure();
    return nullptr;
  }
  std::memset(samples, kSilenceSample, static_cast<size_t>(*count));
  return samples;
}

namespace {

/// The track decoded, placed on the movie's time line by its timestamps in the block it was
/// decoded into and, in 16 bits, brought to its level ("/loud", "/vol"); 8-bit samples when
/// narrow.
void* extractPlacedTrack(MediaSource& source, const ConversionSettings& settings, bool narrow,
                         int64_t* count) {
  // AV_NOPTS_VALUE, the duration of a container that does not know it, is the smallest value.
  const int64_t duration = source.format_context->duration;
  const bool length_known = duration >= 0;
  *count = length_known ? trackLength(duration) : 0;

  ScratchTrack track;
  track.narrow = narrow;
  SoundTimeline timeline;
  VideoStart video;
  if (allocateTrack(*count, !length_known, track) < 0 ||
      decodeTrack(source, track, timeline, video) < 0) {
    return abandonExtraction(source, track);
  }
  closeMediaSource(source);

  std::vector<SoundPiece> pieces = placeSound(timeline, video, track.length);
  if (!length_known) {
    // Pauses in the sound are as long as timestamps may jump, and no longer in all: damaged
    // timestamps could otherwise ask for any length of silence.
    *count = std::min(placedEnd(pieces), track.length + kLongestSilenceSamples) + kMarginSamples;
  }
  // The movie's track is made in the decoded track's own block: two hours of sound take
  // 216 MiB as 16-bit samples, and a second block would double that.
  if (holdSamples(track, *count) < 0) {
    std::free(track.samples);
    return nullptr;
  }
  pieces = piecesWithin(std::move(pieces), *count);
  if (narrow) {
    placeInTrack(static_cast<uint8_t*>(track.samples), pieces, *count, kSilenceSample);
    return track.samples;
  }
  auto* wide = static_cast<int16_t*>(track.samples);
  placeInTrack(wide, pieces, *count, int16_t{0});
  if (settings.loudness_correction) {
    if (!correctLoudness(wide, *count)) {
      std::free(wide);
      return nullptr;
    }
  } else if (settings.normalize_volume) {
    normalizeVolume(wide, *count);
  }
  return wide;
}

}  // namespace

int16_t* extractAudioTrack16(MediaSource& source, const ConversionSettings& settings,
                             int64_t* count) {
  return static_cast<int16_t*>(extractPlacedTrack(source, settings, false, count));
}

uint8_t* narrowTrack(int16_t* track, int64_t count) {
  // Byte i is written after the sample at bytes 2i and 2i + 1 is read, and no later sample
  // lies below it.
  auto* narrow = reinterpret_cast<uint8_t*>(track);
  for (int64_t i = 0; i < count; ++i) narrow[i] = toUnsignedSample(track[i]);
  // Giving back the upper half cannot fail in a way that loses the samples.
  void* shrunk = std::realloc(track, static_cast<size_t>(std::max<int64_t>(count, 1)));
  return shrunk != nullptr ? static_cast<uint8_t*>(shrunk) : narrow;
}

uint8_t* extractAudioTrack(MediaSource& source, const ConversionSettings& settings, int64_t* count) {
  // Leveling needs the whole track in 16 bits; without it the 8-bit samples are made as they
  // are decoded.
  if (!settings.loudness_correction && !settings.normalize_volume)
    return static_cast<uint8_t*>(extractPlacedTrack(source, settings, true, count));
  int16_t* track = extractAudioTrack16(source, settings, count);
  return track != nullptr ? narrowTrack(track, *count) : nullptr;
}

uint8_t* toUnsignedTrack(const int16_t* track, int64_t count) {
  auto* output = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
  if (output == nullptr) {
    reportAllocationFailure();
    return nullptr;
  }
  for (int64_t i = 0; i < count; ++i) output[i] = toUnsignedSample(track[i]);
  return output;
}

bool extractSampleBuffer(MediaSource& source, const ConversionSettings& settings, bool keep_wide,
                         SampleBuffer& buffer) {
  if (!keep_wide) {
    buffer.samples = extractAudioTrack(source, settings, &buffer.count);
    return buffer.samples != nullptr;
  }
  buffer.wide_samples = extractAudioTrack16(source, settings, &buffer.count);
  if (buffer.wide_samples != nullptr)
    buffer.samples = toUnsignedTrack(buffer.wide_samples, buffer.count);
  if (buffer.samples != nullptr) return true;
  releaseSampleBuffer(buffer);
  return false;
}

void releaseSampleBuffer(SampleBuffer& buffer) {
  std::free(buffer.samples);
  std::free(buffer.wide_samples);
  buffer.samples = nullptr;
  buffer.wide_samples = nullptr;
  buffer.count = 0;
}
