// The preview: an ordinary video file of what the MSX screen shows, one picture per video
// field, with the sound that the PCM port played.
//
// Each MSX pixel becomes a block of kPreviewScale x kPreviewScale pixels, copied, not
// filtered, so that a player that scales the picture further blurs the blocks' edges and
// not the pixels themselves. The container follows the output name's extension. Pictures go
// out as H.264 when the FFmpeg libraries have its encoder and the container takes it: 4:4:4,
// so that every pixel keeps a colour of its own, and coded losslessly, so that what is lost
// is only the rounding of each colour into Y'CbCr (BT.601, the video range), well under
// what the eye sees. That is the High 4:4:4 Predictive profile, which VLC, mpv, ffplay and
// every player built on FFmpeg play; browsers and hardware decoders that know only 4:2:0
// do not. Where H.264 is missing, the pictures go out in the first lossless codec that the
// container takes, in RGB where it can. The sound goes out as lossless audio at the PCM
// port's rate, 15699 Hz, which the usual lossy audio codecs cannot carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "vdp/video_field.h"

/// Pixels of the preview per MSX pixel, across and down.
constexpr int kPreviewScale = 2;

struct PreviewVideo {
  OutputFormatPtr format;
  CodecContextPtr video;
  CodecContextPtr audio;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  FramePtr picture;
  FramePtr sound;
  PacketPtr packet;
  ScalerPtr scaler;
  int width = 0;
  int height = 0;
  /// Samples per audio frame that the encoder takes.
  int sound_frame_samples = 0;
  /// Samples waiting for a whole audio frame, as signed 16-bit.
  std::vector<int16_t> pending;
  int64_t sound_pts = 0;
  std::string path;
  /// True once the file at path has been created (and must go again if the preview fails).
  bool file_created = false;
};

/// Which encoders a container gets: H.264 first unless allow_h264 is false (so that the
/// lossless choice can be tried where H.264 exists).
struct PreviewCodecs {
  const AVCodec* video = nullptr;
  const AVCodec* audio = nullptr;
};
PreviewCodecs choosePreviewCodecs(const AVOutputFormat* container, bool allow_h264);

/// Creates the preview file at path (UTF-8) for pictures of width x height, one for every
/// video field of field (59.92 or 50.16 a second); wide_pixels marks each pixel 8:7 wide, the
/// MSX's pixel aspect. Returns false with a message.
bool openPreviewVideo(PreviewVideo& preview, const std::string& path, int width, int height,
                      const VideoField& field, bool wide_pixels, bool allow_h264,
                      std::string& error);

/// Adds the RGB picture of video field number field.
bool writePreviewPicture(PreviewVideo& preview, const uint8_t* rgb, int64_t field,
                         std::string& error);

/// Adds count samples (unsigned 8-bit) to the sound track.
bool writePreviewSound(PreviewVideo& preview, const uint8_t* samples, size_t count,
                       std::string& error);

/// Sends what the encoders still hold and closes the file.
bool finishPreviewVideo(PreviewVideo& preview, std::string& error);

/// Name of the video codec in use, for messages.
const char* previewVideoCodecName(const PreviewVideo& preview);
