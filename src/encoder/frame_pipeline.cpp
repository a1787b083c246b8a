#include "encoder/frame_pipeline.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
}

#include "media/movie_frames.h"

namespace {

/// The scaling gets a worker for every two processors and one more, at most
/// kMostPictureWorkers. On a clip that decodes quickly the scaling sets the pace (on two
/// processors, two workers take an eighth off the time of one); on a costly clip the decoder's
/// own threads keep the processors busy, and a worker that waits for frames costs nothing.
/// Beyond six workers the encoder sets the pace.
constexpr int kProcessorsPerPictureWorker = 2;
constexpr int kMostPictureWorkers = 6;
/// Slots beyond one per worker: frames that wait, made, for the encoder, so that a slow
/// frame of the decoder or the encoder does not stall the other side. The encoder's work is
/// uneven: after each dropped frame the next one has the time of both to fill. Each slot
/// costs a canvas and a picture, 217 KiB.
constexpr int kSpareSlots = 12;
/// Decoded frames that may wait for their picture step beyond one per worker: the decoding
/// thread then goes on taking frames out of the decoder while the workers are busy, so that
/// the decoder's own threads do not wait for room. Each holds a decoded picture (3 MiB at
/// 1920 x 1080).
constexpr int kSpareDecodedFrames = 3;
/// The most band threads, and the processors left to the decoding thread and the run's thread
/// (which encodes) beside them. A band thread makes the pictures of "/hq" (the conversion that
/// works in bands) of a whole frame in about half a millisecond (eight groups at a time with
/// AVX2), quicker than its encoder plans one; with more bands each would wake for a few rows
/// of every frame and spend more time in waking than in converting.
constexpr int kMostBands = 2;
constexpr int kProcessorsBesideBands = 2;
/// On two processors the two workers keep both busy, and a frame-threaded decoder hands
/// every picture from thread to thread at a cost of its own: 8 % of the processors' time on
/// a 640 x 480 MPEG-4 video that decodes quickly. One thread decodes such a picture well
/// within the time that the workers take to scale it, even one full of grain (there one
/// thread and frame threads take the same time); a larger picture, or more processors, want
/// the decoder's threads.
constexpr int kProcessorsForOneThreadDecoding = 2;
constexpr int64_t kMostOneThreadPixels = 640 * 480;

VramImage pictureOf(PipelineSlot& slot) { return VramImage(slot.picture.get(), kVramImageBytes); }

bool allocateSlots(FramePipeline& pipeline) {
  pipeline.slots.resize(static_cast<size_t>(pipeline.shape.depth));
  pipeline.done.assign(pipeline.slots.size(), false);
  pipeline.bands_done.assign(pipeline.slots.size(), 0);
  pipeline.placed.assign(pipeline.slots.size(), false);
  for (PipelineSlot& slot : pipeline.slots) {
    slot.decoded.reset(av_frame_alloc());
    // Black canvas (the border stays so), zero spare bytes after the picture.
    slot.canvas.reset(static_cast<Canvas*>(std::calloc(1, sizeof(Canvas))));
    slot.picture.reset(static_cast<uint8_t*>(std::calloc(1, kPictureBufferBytes)));
    if (!slot.decoded || !slot.canvas || !slot.picture) return false;
    if (pipeline.step.result_bytes > 0) {
      slot.result.reset(std::calloc(1, pipeline.step.result_bytes));
      if (!slot.result) return false;
    }
  }
  return true;
}

/// The screen picture of the slot's canvas, and the step's result. A conversion in frame
/// order gets its frames in their order: the pipeline then has no picture workers, and the
/// decoding thread, or the run's, makes every picture.
void convertSlotCanvas(FramePipeline& pipeline, PipelineSlot& slot) {
  const PictureStep& step = pipeline.step;
  step.convert(step.state, *slot.canvas, pictureOf(slot), slot.result.get());
}

void placeOnCanvas(FramePipeline& pipeline, FrameScaler& scaler, PipelineSlot& slot) {
  slot.placement = placeFrameOnCanvas(scaler, *slot.decoded, *pipeline.settings, *slot.canvas);
  av_frame_unref(slot.decoded.get());
}

bool wantsPicture(const PipelineSlot& slot) {
  return slot.placement.failure == PlacementFailure::None;
}

/// The picture step of one frame: onto the canvas, then into the screen picture.
void makePicture(FramePipeline& pipeline, FrameScaler& scaler, PipelineSlot& slot) {
  placeOnCanvas(pipeline, scaler, slot);
  if (wantsPicture(slot)) convertSlotCanvas(pipeline, slot);
}

/// With band threads: the frame is placed on its canvas, the bands take it from there.
void placeForBands(FramePipeline& pipeline, FrameScaler& scaler, size_t index,
                   std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  placeOnCanvas(pipeline, scaler, pipeline.slots[index]);
  lock.lock();
  pipeline.placed[index] = true;
  pipeline.placed_ready.notify_all();
}

/// A band thread: converts its rows of every frame placed on its canvas, in the frames' order;
/// the frame's picture step is done when every band is. (A slot's flag is that of its new
/// frame once the frame is in it.)
void* convertBands(void* argument) {
  FramePipeline& pipeline = *static_cast<FramePipeline*>(argument);
  const int64_t depth = pipeline.shape.depth;
  const int bands = pipeline.shape.bands;
  const PictureStep& step = pipeline.step;
  std::unique_lock<std::mutex> lock(pipeline.mutex);
  const int band = pipeline.bands_started++;
  const int first_row = kScreenHeight * band / bands;
  const int end_row = kScreenHeight * (band + 1) / bands;
  for (int64_t next = 0;; ++next) {
    const size_t index = static_cast<size_t>(next % depth);
    pipeline.placed_ready.wait(lock, [&] {
      return pipeline.stopping || (next < pipeline.decoded && pipeline.placed[index]);
    });
    if (pipeline.stopping) break;
    PipelineSlot& slot = pipeline.slots[index];
    lock.unlock();
    if (wantsPicture(slot)) {
      step.convert_rows(step.state, *slot.canvas, pictureOf(slot), first_row, end_row,
                        slot.result.get());
    }
    lock.lock();
    if (++pipeline.bands_done[index] == bands) {
      pipeline.done[index] = true;
      pipeline.ready.notify_one();
    }
  }
  return nullptr;
}

/// Whether the decoding thread hands the workers a copy of the frame, not the decoder's own
/// buffers. It does with the one-thread decoder: on damaged data that decoder lets lost parts
/// of a picture show what its recycled buffers held, so its pictures are those of the plain
/// fetch only when it gets each buffer back when the fetch gives it back, before the next
/// frame is decoded. The copy lets the decoder have it back then, while the workers scale.
bool copiesForWorkers(const FramePipeline& pipeline) {
  return pipeline.shape.picture_workers > 0 && !pipeline.source->watch_damage;
}

/// Whether the decoding thread gives the frame its picture step itself before it asks the
/// decoder for the next one: without workers, and with the one-thread decoder when its frame
/// could not be copied (for the reason above).
bool makesPicturesItself(const FramePipeline& pipeline) {
  return pipeline.shape.picture_workers == 0 || !pipeline.source->watch_damage;
}

/// Takes the frames out of the decoder in their order into free slots, keeping at most one
/// decoded frame per worker and kSpareDecodedFrames more waiting for their picture step.
/// When it does the picture step itself, the decoder's own threads (if any) go on decoding.
void* decodeFrames(void* argument) {
  FramePipeline& pipeline = *static_cast<FramePipeline*>(argument);
  const int64_t depth = pipeline.shape.depth;
  const int workers = pipeline.shape.picture_workers;
  const int64_t waiting_limit = workers > 0 ? workers + kSpareDecodedFrames : 1;
  std::unique_lock<std::mutex> lock(pipeline.mutex);
  for (;;) {
    pipeline.space.wait(lock, [&] {
      return pipeline.stopping || (pipeline.decoded - pipeline.released < depth &&
                                   pipeline.decoded - pipeline.claimed < waiting_limit);
    });
    if (pipeline.stopping) break;
    lock.unlock();
    int64_t count = 0;
    const int received = receiveMovieFrame(*pipeline.source, &count);
    // The slot of the next frame is free, and only this thread counts the decoded frames.
    const int64_t frame_index = pipeline.decoded;
    const size_t index = static_cast<size_t>(frame_index % depth);
    PipelineSlot& slot = pipeline.slots[index];
    const bool copied = received == 0 && copiesForWorkers(pipeline) &&
                        copyDecodedPicture(pipeline.copies, *pipeline.source->frame, *slot.decoded);
    const bool itself = !copied && makesPicturesItself(pipeline);
    lock.lock();
    if (received != 0) {
      pipeline.decoder_finished = true;
      pipeline.ready.notify_one();
      break;
    }
    // A copied frame's original stays where the plain fetch keeps it, until the next one.
    if (!copied) av_frame_move_ref(slot.decoded.get(), pipeline.source->frame);
    slot.count = count;
    pipeline.done[index] = false;
    pipeline.bands_done[index] = 0;
    pipeline.placed[index] = false;
    if (!itself) {
      ++pipeline.decoded;
      pipeline.work.notify_one();
      continue;
    }
    // The workers take the frames before this one first. The frame is counted as decoded
    // only then, so that no worker can take it meanwhile: the workers take whatever lies
    // below `decoded`.
    pipeline.space.wait(lock, [&] { return pipeline.stopping || pipeline.claimed == frame_index; });
    if (pipeline.stopping) break;
    ++pipeline.decoded;
    pipeline.claimed = pipeline.decoded;
    if (pipeline.shape.bands > 0) {
      placeForBands(pipeline, pipeline.scalers.back(), index, lock);
      continue;
    }
    lock.unlock();
    makePicture(pipeline, pipeline.scalers.back(), slot);
    lock.lock();
    pipeline.done[index] = true;
    pipeline.ready.notify_one();
  }
  return nullptr;
}

/// Gives each decoded frame its picture step, one frame at a time, with a scaler of its own.
void* makePictures(void* argument) {
  FramePipeline& pipeline = *static_cast<FramePipeline*>(argument);
  const int64_t depth = pipeline.shape.depth;
  std::unique_lock<std::mutex> lock(pipeline.mutex);
  FrameScaler& scaler = pipeline.scalers[static_cast<size_t>(pipeline.workers_started++)];
  for (;;) {
    pipeline.work.wait(lock,
                       [&] { return pipeline.stopping || pipeline.claimed < pipeline.decoded; });
    if (pipeline.stopping) break;
    const size_t index = static_cast<size_t>(pipeline.claimed++ % depth);
    pipeline.space.notify_one();
    if (pipeline.shape.bands > 0) {
      placeForBands(pipeline, scaler, index, lock);
      continue;
    }
    lock.unlock();
    makePicture(pipeline, scaler, pipeline.slots[index]);
    lock.lock();
    pipeline.done[index] = true;
    pipeline.ready.notify_one();
  }
  return nullptr;
}

/// Starts a thread with the interrupting signals blocked: they reach the run's thread, which
/// owns the temporary file that they remove. (Windows has no such signals: Ctrl+C comes to a
/// handler thread of its own.)
bool startThread(FramePipeline& pipeline, void* (*body)(void*)) {
#ifndef _WIN32
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
#endif
  pthread_t thread;
  const bool started = pthread_create(&thread, nullptr, body, &pipeline) == 0;
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  if (started) pipeline.threads.push_back(thread);
  return started;
}

/// Workers first, the decoding thread last: until it runs, the source is untouched, so a
/// thread that cannot be started leaves the plain way open.
bool startThreads(FramePipeline& pipeline) {
  // One per worker, and the last for the decoding thread when it does the picture step itself.
  pipeline.scalers.resize(static_cast<size_t>(pipeline.shape.picture_workers + 1));
  for (int i = 0; i < pipeline.shape.picture_workers; ++i) {
    if (!startThread(pipeline, makePictures)) return false;
  }
  for (int i = 0; i < pipeline.shape.bands; ++i) {
    if (!startThread(pipeline, convertBands)) return false;
  }
  return startThread(pipeline, decodeFrames);
}

void giveSlot(const PipelineSlot& slot, PipelineFrame& frame) {
  frame.canvas = slot.canvas.get();
  frame.picture = slot.picture.get();
  frame.result = slot.result.get();
}

/// The plain way: the frame is fetched and converted now, on the run's thread.
int makeFrameHere(FramePipeline& pipeline, PipelineFrame& frame) {
  PipelineSlot& slot = pipeline.slots[0];
  if (pipeline.repeats_left > 0) {
    --pipeline.repeats_left;
  } else {
    if (fetchMovieFrame(*pipeline.source, *pipeline.settings, *slot.canvas, &slot.count) != 0)
      return -1;
    convertSlotCanvas(pipeline, slot);
    pipeline.repeats_left = slot.count - 1;
  }
  giveSlot(slot, frame);
  return 0;
}

/// The next frame from the threads, once its picture step is done.
int takeMadeFrame(FramePipeline& pipeline, PipelineFrame& frame) {
  const int64_t depth = pipeline.shape.depth;
  std::unique_lock<std::mutex> lock(pipeline.mutex);
  if (pipeline.holding && pipeline.repeats_left > 0) {
    --pipeline.repeats_left;
    giveSlot(pipeline.slots[static_cast<size_t>(pipeline.released % depth)], frame);
    return 0;
  }
  if (pipeline.holding) {
    ++pipeline.released;
    pipeline.holding = false;
    pipeline.space.notify_one();
  }
  const int64_t next = pipeline.released;
  const size_t index = static_cast<size_t>(next % depth);
  pipeline.ready.wait(lock, [&] {
    return (next < pipeline.decoded && pipeline.done[index]) ||
           (pipeline.decoder_finished && next >= pipeline.decoded);
  });
  if (next >= pipeline.decoded) {
    // The decoding thread is done with the source.
    lock.unlock();
    printMovieFrameFailure(*pipeline.source);
    return -1;
  }
  PipelineSlot& slot = pipeline.slots[index];
  if (slot.placement.failure != PlacementFailure::None) {
    lock.unlock();
    printPlacementFailure(slot.placement);
    return -1;
  }
  pipeline.holding = true;
  pipeline.repeats_left = slot.count - 1;
  giveSlot(slot, frame);
  return 0;
}

}  // namespace

void FreeBlock::operator()(void* block) const { std::free(block); }

PipelineShape plainPipeline() { return PipelineShape{}; }

PipelineShape automaticPipeline() {
  PipelineShape shape;
  shape.decoder_threads = kAutomaticDecoderThreads;
  shape.ahead = true;
  shape.picture_workers =
      std::clamp(av_cpu_count() / kProcessorsPerPictureWorker + 1, 1, kMostPictureWorkers);
  shape.depth = shape.picture_workers + kSpareSlots;
  shape.bands = std::clamp(av_cpu_count() - kProcessorsBesideBands, 1, kMostBands);
  shape.one_thread_pixels =
      av_cpu_count() == kProcessorsForOneThreadDecoding ? kMostOneThreadPixels : 0;
  return shape;
}

bool decodesSmallPicturesOnOneThread(const PipelineShape& shape, int width, int height) {
  return shape.decoder_threads != kSingleDecoderThread &&
         int64_t{width} * height <= shape.one_thread_pixels;
}

bool startFramePipeline(FramePipeline& pipeline, MediaSource& source,
                        const ConversionSettings& settings, PipelineShape shape,
                        const PictureStep& step) {
  pipeline.source = &source;
  pipeline.settings = &settings;
  pipeline.step = step;
  if (!startMovieFrames(source, settings.start_frame)) return false;
  pipeline.shape = shape.ahead ? shape : plainPipeline();
  // Room for a frame in each picture step, one waiting for the run and one that it holds.
  // Without band threads a conversion in frame order runs whole on the decoding thread.
  pipeline.shape.bands =
      step.convert_rows != nullptr ? std::clamp(pipeline.shape.bands, 0, kScreenHeight) : 0;
  pipeline.shape.picture_workers = step.in_frame_order && pipeline.shape.bands == 0
                                       ? 0
                                       : std::max(pipeline.shape.picture_workers, 0);
  pipeline.shape.depth = std::max(pipeline.shape.depth, pipeline.shape.picture_workers + 2);
  if (pipeline.shape.ahead && allocateSlots(pipeline) && startThreads(pipeline)) return true;
  // The threads could not be had: the plain way, with one slot, still can.
  stopFramePipeline(pipeline);
  pipeline.stopping = false;
  pipeline.shape = plainPipeline();
  pipeline.slots.clear();
  return allocateSlots(pipeline);
}

int takePipelineFrame(FramePipeline& pipeline, PipelineFrame& frame) {
  if (pipeline.ended) return -1;
  const int made = pipeline.shape.ahead ? takeMadeFrame(pipeline, frame)
                                        : makeFrameHere(pipeline, frame);
  if (made != 0) pipeline.ended = true;
  return made;
}

void stopFramePipeline(FramePipeline& pipeline) {
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.stopping = true;
  }
  pipeline.space.notify_all();
  pipeline.work.notify_all();
  pipeline.ready.notify_all();
  pipeline.placed_ready.notify_all();
  for (pthread_t thread : pipeline.threads) pthread_join(thread, nullptr);
  pipeline.threads.clear();
  // The decoded frames hold the decoder's buffers, which go before the decoder does.
  for (PipelineSlot& slot : pipeline.slots) {
    if (slot.decoded) av_frame_unref(slot.decoded.get());
  }
}
