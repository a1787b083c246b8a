// The input file, opened with the FFmpeg libraries for one kind of stream.
#pragma once

#include <cstdint>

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
};

/// Opens path for the first stream of the given kind and its decoder. Returns 0, or -1
/// after printing a message, with nothing left open.
int openMediaSource(const wchar_t* path, MediaSource& source, MediaKind kind);

/// Releases the decoder and closes the demuxer (both may already be closed). The job's frame
/// and packet are not touched.
void closeMediaSource(MediaSource& source);

/// Releases everything of the video source that the job opened and allocated: the reusable
/// frame and packet, the decoder, the demuxer, and the network layer that the open set up.
void closeVideoSource(MediaSource& source);
