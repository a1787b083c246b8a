// The input file, opened with the FFmpeg libraries for one kind of stream.
#pragma once

#include <cstdint>

#include "media/frame_scaler.h"
#include "media/frame_selection.h"
#include "media/video_filter.h"
#include "media/video_timeline.h"

struct AVFormatContext;
struct AVCodecParameters;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

enum class MediaKind : int { Video = 0, Audio = 1 };

struct MediaSource {
  /// The open demuxer; null while closed.
  AVFormatContext* format_context = nullptr;
  /// The chosen stream's parameters, borrowed from the demuxer.
  AVCodecParameters* codec_parameters = nullptr;
  /// The open decoder; null while closed.
  AVCodecContext* decoder_context = nullptr;
  /// Reusable decoded picture and packet of the video source, allocated by the job.
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  /// Index of the chosen stream; -1 while none is chosen.
  int32_t stream_index = -1;
  /// The video fetch holds a packet in `packet` that the decoder refused while it still had
  /// output to give; it is sent again before anything new is read.
  bool packet_pending = false;
  /// The end of the input has been reached and the decoder told so; what it still holds comes
  /// out without further packets.
  bool input_ended = false;
  /// A decoded frame could not be scaled onto the canvas; the video ends there.
  bool picture_failed = false;
  /// The decoder runs threads: at the first sign of damaged data the video fetch opens the
  /// input again with one decoder thread and goes on from the same frame (see video_fetch.h).
  bool watch_damage = false;
  /// Frames that the video fetch has given out of this source so far.
  int64_t frames_received = 0;
  /// The input's path, borrowed from the caller for as long as the source is open.
  const wchar_t* path = nullptr;
  /// The demuxer and decoder that the source had before it was opened again; frames they
  /// decoded may still be in use, so they are released only with the source.
  AVFormatContext* retired_format_context = nullptr;
  AVCodecContext* retired_decoder_context = nullptr;
  /// The scaler of the video fetch, kept from frame to frame.
  FrameScaler scaler;
  /// The video's frames on the movie's time line (movie_frames.h): their times, the graph
  /// that they go through, and which of them each movie frame shows. A reopen keeps them.
  VideoTimeline timeline;
  VideoFilter filter;
  FrameSelection selection;
  /// The graph failed on a frame (an FFmpeg error code; 0 while it has not): the video ends
  /// there.
  int filter_failure = 0;
};

/// Decoder threads: one, or as many as the library finds the machine can use.
constexpr int kSingleDecoderThread = 1;
constexpr int kAutomaticDecoderThreads = 0;

/// What openMediaSource gives for the sound of an input that has a picture but no sound.
constexpr int kNoSoundStream = 1;

/// Opens path for the first stream of the given kind and its decoder. decoder_threads is
/// kSingleDecoderThread or kAutomaticDecoderThreads (frame and slice threads; the decoder
/// then reports every error it detects, and the source watches for damage). Returns 0, or
/// -1 after printing a message (unless print_failures is false), with nothing left open; for
/// the sound of an input with a video stream and no audio stream, kNoSoundStream without a
/// message.
int openMediaSource(const wchar_t* path, MediaSource& source, MediaKind kind,
                    int decoder_threads = kSingleDecoderThread, bool print_failures = true);

/// Index of the first stream of the kind in the container's order; -1 when it has none.
int32_t firstStreamOfKind(const AVFormatContext& format_context, MediaKind kind);

/// Makes and opens a decoder for the stream's parameters with the given threads, as the open
/// does; null when the library has no decoder for it or it cannot be opened.
AVCodecContext* openStreamDecoder(const AVCodecParameters& parameters, int decoder_threads);

/// Opens the video source's input again, with one decoder thread, exactly as the one-thread
/// open does, without a message; the demuxer and decoder it had are kept until the source is
/// closed. The job's frame and packet are emptied. Returns 0, or -1 when the open failed.
int reopenVideoWithOneThread(MediaSource& source);

/// Makes the video source's decoder anew with one thread, before anything is decoded; the
/// source then no longer watches for damage. Returns 0, or -1 without a message and with
/// nothing left open when that decoder cannot be opened.
int useOneDecoderThread(MediaSource& source);

/// Releases the decoder, the fetch's scaler and closes the demuxer, and those that a reopen
/// retired (all may already be closed). The job's frame and packet are not touched.
void closeMediaSource(MediaSource& source);

/// Releases everything of the video source that the job opened and allocated: the frames on
/// their way to the movie and the graph, the reusable frame and packet, the decoder, the
/// demuxer, and the network layer that the open set up.
void closeVideoSource(MediaSource& source);
