// The encoder as the conversion run drives it: one record of functions and state, filled by
// the default encoder or by that of "/hq", so that the run treats them alike.
//
// The run takes each frame from the frame pipeline and asks the encoder for its code: the
// encoder draws the frame into the hidden page from the stream's last commit point and says
// whether the frame is shown. The run then commits it (pads to its due time, flips the page,
// writes the code) or drops it (the stream goes back to the commit point). Before any code
// reaches the file the encoder may give its samples their values. The encoder also brings
// the picture step that the pipeline runs for it ahead of the run, with the per-frame result
// that only the encoder reads.
#pragma once

#include <cstdint>

#include "encoder/frame_encoder.h"
#include "encoder/frame_pipeline.h"
#include "encoder/movie_stream.h"
#include "encoder/stream_packer.h"
#include "media/audio_track.h"
#include "picture/vram_image.h"
#include "setup/settings.h"

/// The due times of a frame: its own and that of the frame after it (T-states), and the
/// frame's place in the movie (the first picture is frame 0).
struct FrameDue {
  double target = 0.0;
  double next_target = 0.0;
  int64_t frame = 0;
};

struct RunEncoder {
  /// Prepares the encoder for the movie's first picture (kPictureBufferBytes, in page 0; page
  /// 1 zero), on a stream that startMovieStream has started with the sound track's samples.
  void (*start)(void* state, MovieStream& stream, const SampleBuffer& samples,
                const uint8_t* first_picture) = nullptr;
  /// Encodes a picture into the hidden page (stream.page) from the commit point, to be
  /// flipped at the frame's due time: that frame's own picture, or, for an encoder that looks
  /// ahead, that of a frame it has kept (frame is then the newest frame kept). Returns true
  /// when the picture is shown: the run then commits it, else it drops the frame's code.
  bool (*encode_frame)(void* state, MovieStream& stream, const PipelineFrame& frame,
                       FrameDue due) = nullptr;
  /// Frames that the encoder sees ahead of the one whose due time it encodes: the run keeps
  /// every frame with keep_frame (the first picture as frame 0) this many frames ahead.
  int look_ahead = 0;
  void (*keep_frame)(void* state, const PipelineFrame& frame) = nullptr;
  /// The track as far as it is made now, for a track made as the movie goes (the run
  /// calls it before each frame).
  void (*follow_samples)(void* state, const SampleBuffer& samples) = nullptr;
  /// Gives the samples in the packer's frame_bytes their values, just before those bytes are
  /// written to the file.
  void (*choose_samples)(void* state, StreamPacker& packer) = nullptr;
  /// Releases the state; safe on an encoder that was never made.
  void (*finish)(void* state) = nullptr;
  void* state = nullptr;
  /// The conversion of the canvases that the frame pipeline runs for this encoder; its state
  /// lies in the encoder's state.
  PictureStep picture_step;
};

/// Makes the default encoder for the settings' screen mode. Returns false when its state
/// cannot be allocated (finish is then still safe to call).
bool makeDefaultRunEncoder(const ConversionSettings& settings, RunEncoder& encoder);

/// Makes the encoder of "/hq" (hq_encoder.h with sample_choice.h) for the settings' screen
/// mode. Returns false when its state cannot be allocated (finish is then still safe to call).
bool makeHqRunEncoder(const ConversionSettings& settings, RunEncoder& encoder);

/// A picture of the run (kPictureBufferBytes: the picture and its 4 zero spare bytes).
inline PictureBuffer wholePictureBuffer(const uint8_t* picture) {
  return PictureBuffer(picture, kPictureBufferBytes);
}
