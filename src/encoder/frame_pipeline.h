// The frames of the video, decoded, scaled and converted ahead of the encoder.
//
// A decoding thread takes the movie's frames out of the decoder (which may run threads of its
// own; movie_frames.h picks the frames by their timestamps) into a ring of slots; the picture
// step scales each frame onto its slot's canvas and converts the canvas into the slot's
// picture (with the encoder's own conversion, PictureStep), on picture workers or, without
// them, on the decoding thread itself (beside workers a one-thread decoder's frames are
// copied first, so that it gets its buffers back as the plain fetch gives them); the run's
// thread takes the slots in the video's order, each as often as movie frames show it. The
// ring is bounded, so the threads stay at most its depth ahead. Nothing on the other threads
// prints: a frame that cannot be placed on the canvas carries its failure in its slot, and the
// run's thread prints it when it reaches that frame, where the fetch on its own thread would
// have printed it (and the failure of the filter graph where the video ends). Without a
// decoding thread the run's thread does every step itself, one frame at a time, as the plain
// fetch does.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/canvas.h"
#include "media/frame_copy.h"
#include "media/frame_scaler.h"
#include "media/media_source.h"
#include "picture/vram_image.h"
#include "setup/settings.h"

/// How the frames are made: the decoder's threads and the threads ahead of the encoder.
struct PipelineShape {
  /// kSingleDecoderThread or kAutomaticDecoderThreads, for the video open.
  int decoder_threads = kSingleDecoderThread;
  /// A decoding thread makes frames ahead of the run; without it the run's thread makes each
  /// frame when it asks for it.
  bool ahead = false;
  /// Threads beside the decoding thread that do the picture step; with none the decoding
  /// thread does it.
  int picture_workers = 0;
  /// Slots of the ring: frames that may be on their way at once.
  int depth = 1;
  /// For a conversion that works in bands: threads that convert the pictures in bands of
  /// rows, each band of every frame in the frames' order, while the picture workers (or the
  /// decoding thread) place the next frames on their canvases; with none the decoding thread
  /// converts whole pictures (and a conversion that goes in frame order has no picture
  /// workers).
  int bands = 0;
  /// With the decoder's threads: a video whose pictures have at most this many pixels is
  /// decoded on one thread all the same; 0 for none.
  int64_t one_thread_pixels = 0;
};

/// The encoder's conversion of a canvas into the screen picture that it encodes, with beside
/// it a per-frame result of its own (what the encoder wants measured ahead, on the pipeline's
/// threads). The pipeline keeps result_bytes of it in every slot and hands it on unread.
struct PictureStep {
  /// Bytes of the per-frame result; 0 for none.
  size_t result_bytes = 0;
  /// The conversion carries its state from frame to frame, so the frames pass through it in
  /// their order: whole on one thread, or in bands, each band in order.
  bool in_frame_order = false;
  /// Converts canvas into picture and result.
  void (*convert)(void* state, const Canvas& canvas, VramImage picture, void* result) = nullptr;
  /// The same for the rows first_row to before end_row alone (of the picture and of the
  /// result), for band threads; null when the conversion cannot work in bands.
  void (*convert_rows)(void* state, const Canvas& canvas, VramImage picture, int first_row,
                       int end_row, void* result) = nullptr;
  void* state = nullptr;
};

/// One decoder thread, nothing ahead: every frame is made when the run asks for it.
PipelineShape plainPipeline();
/// Decoder threads and picture workers for the processors of this machine.
PipelineShape automaticPipeline();

/// Whether a video of width x height pictures is decoded on one thread although the shape
/// asks for the decoder's threads (PipelineShape::one_thread_pixels).
bool decodesSmallPicturesOnOneThread(const PipelineShape& shape, int width, int height);

struct FreeBlock {
  void operator()(void* block) const;
};

/// One frame on its way: the decoded frame until its picture step, then its canvas and its
/// picture (the picture with the 4 zero spare bytes that the encoder's look-ahead reads).
struct PipelineSlot {
  FramePtr decoded;
  std::unique_ptr<Canvas, FreeBlock> canvas;
  std::unique_ptr<uint8_t[], FreeBlock> picture;
  /// The picture step's own result for the frame (PictureStep::result_bytes), or null.
  std::unique_ptr<void, FreeBlock> result;
  /// Movie frames in a row that show the frame (movie_frames.h).
  int64_t count = 1;
  FramePlacement placement;
};

/// A frame that the run has taken: its canvas, picture and result stay valid until the next
/// take.
struct PipelineFrame {
  const Canvas* canvas = nullptr;
  const uint8_t* picture = nullptr;  // kPictureBufferBytes
  /// The picture step's own result for the frame, for the encoder alone to read; null when
  /// the step has none.
  const void* result = nullptr;
};

struct FramePipeline {
  PipelineShape shape;
  MediaSource* source = nullptr;
  const ConversionSettings* settings = nullptr;
  /// The encoder's conversion of the canvases.
  PictureStep step;
  std::vector<PipelineSlot> slots;
  /// The scaler of each picture worker, and last the decoding thread's.
  std::vector<FrameScaler> scalers;
  /// The buffers of the frames that a one-thread decoder's frames are copied into.
  FrameCopies copies;

  std::mutex mutex;
  /// A slot has come free or a decoded frame has been claimed (the decoding thread waits).
  std::condition_variable space;
  /// A decoded frame waits for its picture step (the workers wait).
  std::condition_variable work;
  /// A picture step is done or the video has ended (the run waits).
  std::condition_variable ready;
  /// Frames taken out of the decoder, frames given to a worker, and frames that the run is
  /// done with (their slots are free again); frame n lies in slot n % depth.
  int64_t decoded = 0;
  int64_t claimed = 0;
  int64_t released = 0;
  /// Per slot: the picture step of its frame is done.
  std::vector<bool> done;
  /// With band threads: per slot, its frame is on its canvas, and the bands converted.
  std::vector<bool> placed;
  std::vector<int> bands_done;
  /// A frame is on its canvas (the band threads wait).
  std::condition_variable placed_ready;
  /// Band threads that have picked their band.
  int bands_started = 0;
  /// The run holds frame `released` (taken, not released yet), and takes it again for this
  /// many more movie frames.
  bool holding = false;
  int64_t repeats_left = 0;
  /// Workers that have picked their scaler.
  int workers_started = 0;
  /// The decoder has no further frame: the video ends at index `decoded`.
  bool decoder_finished = false;
  /// The run needs no further frame: the threads stop.
  bool stopping = false;
  /// The run has reached the end of the video (a failure counts as one).
  bool ended = false;

  std::vector<pthread_t> threads;
};

/// Starts the pipeline on the open video source, with the movie's frames from the start frame
/// on (movie_frames.h), each converted by step (whose state must outlive the pipeline). Falls
/// back to the plain shape when the threads cannot be started. Returns false when not even the
/// plain shape's buffers can be allocated.
bool startFramePipeline(FramePipeline& pipeline, MediaSource& source,
                        const ConversionSettings& settings, PipelineShape shape,
                        const PictureStep& step);

/// Takes the frame of the next movie frame: a frame that fills several is taken as often.
/// Returns 0, or -1 when the video has ended (after printing the message of a frame that
/// could not be placed on the canvas, or of the filter graph, if that ended it).
int takePipelineFrame(FramePipeline& pipeline, PipelineFrame& frame);

/// Stops and joins the threads; frames not taken are thrown away. Safe to call twice.
void stopFramePipeline(FramePipeline& pipeline);
