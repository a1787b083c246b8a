// The input's sound, decoded packet by packet and resampled to signed 16-bit mono at the PCM
// port's rate: the decoded track, laid end to end as it comes. The same pass over the file
// notes the sound's timing (sound_placement.h) and finds the video's first frame
// (video_start.h), which together say where the samples go on the movie.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
}

#include "media/ffmpeg_handles.h"
#include "media/media_source.h"
#include "media/sample_stream.h"
#include "media/sound_placement.h"
#include "media/video_start.h"

/// The members are released in reverse order: chunk, frame, packet, resampler, the video
/// probe; the source is closed by its owner.
struct SoundDecoder {
  MediaSource* source = nullptr;
  /// The decoded frames' timing, and the time base of their timestamps.
  SoundTimeline timeline;
  AVRational time_base{};
  VideoStartProbe probe;
  ResamplerPtr resampler{};
  AVChannelLayout input_layout{};
  int input_format = -1;
  int input_rate = 0;
  PacketPtr packet{};
  FramePtr frame{};
  AvMemoryPtr chunk{};
  int chunk_samples = 0;
  /// Samples of the decoded track given out so far.
  int64_t decoded = 0;
  /// The file is read to its end and everything held back is out.
  bool ended = false;
  /// Where the decoded samples go.
  SampleStream output;

  SoundDecoder() = default;
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;
  ~SoundDecoder() { av_channel_layout_uninit(&input_layout); }
};

/// Starts decoding a source open for audio at the start of the file, giving the samples to
/// output. False after a message.
bool startSoundDecoder(SoundDecoder& decoder, MediaSource& source, SampleStream output);

/// Reads the next packet of the file and gives out what it yields; at the end of the file,
/// what the decoder and the resampler hold back, and then ended is set. False after a
/// message.
bool decodeSoundStep(SoundDecoder& decoder);

/// Whether the video's first frame is found (or will never be): the probe is done or the
/// file is read to its end.
bool videoStartSettled(const SoundDecoder& decoder);

/// The video's first frame, once settled.
VideoStart settledVideoStart(SoundDecoder& decoder);

/// Prints the message for a failed allocation of the sound's memory; returns false.
bool reportSoundAllocationFailure();
