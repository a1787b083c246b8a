// The encoder of "/hq" in the run: whole pictures in the closest colours (hq_encoder.h), the
// picture step's filter and measured errors made ahead in the frame pipeline, and every
// sample's value chosen for the time at which it is sent (sample_choice.h).
#include <new>

#include "encoder/hq_encoder.h"
#include "encoder/run_encoder.h"
#include "encoder/sample_choice.h"
#include "picture/colour_error.h"
#include "picture/hq_picture.h"

namespace {

struct HqRunState {
  bool screen8 = false;
  bool blit = false;
  /// The picture step's filter, on the pipeline's threads.
  HqPictureFilter filter;
  /// The encoder and the sample choice, on the run's thread.
  HqEncoder encoder;
  SampleChoice choice;
};

HqRunState& stateOf(void* state) { return *static_cast<HqRunState*>(state); }

/// The result of the picture step: the error of every group of four pixels of the picture
/// against the canvas, in address order.
constexpr size_t kTargetErrorBytes = kVramImageBytes / kColourGroupPixels * sizeof(uint32_t);

// The filter carries the frames' averages from frame to frame, so the pipeline gives it its
// frames in their order; a band of rows depends only on its own past.
void convertHqPictureRows(void* state, const Canvas& canvas, VramImage picture, int first_row,
                          int end_row, void* result) {
  HqRunState& run = stateOf(state);
  convertHqRows(run.filter, canvas, run.screen8, picture, first_row, end_row);
  measureHqRows(canvas, run.screen8, picture, first_row, end_row, static_cast<uint32_t*>(result));
}

void convertHqPictureWhole(void* state, const Canvas& canvas, VramImage picture, void* result) {
  convertHqPictureRows(state, canvas, picture, 0, kScreenHeight, result);
}

void startHqRun(void* state, MovieStream& stream, const SampleBuffer& samples,
                const uint8_t* first_picture) {
  HqRunState& run = stateOf(state);
  startHqEncoder(run.encoder, run.screen8, ConstVramImage(first_picture, kVramImageBytes),
                 run.blit, stream.packer.vdp_wait);
  startSampleChoice(run.choice, samples, stream.packer);
}

// A frame is shown when its page is whole in time and closer to it than the page on screen;
// a frame that is not shown is dropped, and the next one starts from the last flip again.
// Of two frames due at the same field only the later is tried.
bool encodeHqRunFrame(void* state, MovieStream& stream, const PipelineFrame& frame,
                      FrameDue due) {
  HqRunState& run = stateOf(state);
  return due.next_target != due.target &&
         encodeHqFrame(run.encoder, stream, *frame.canvas, wholePictureBuffer(frame.picture),
                       due.target, static_cast<const uint32_t*>(frame.result));
}

void followHqSamples(void* state, const SampleBuffer& samples) {
  followSampleTrack(stateOf(state).choice, samples);
}

// The samples get their values as the code is written, the last one held until the next
// sample's due time.
void chooseHqSamples(void* state, StreamPacker& packer) {
  chooseAllSamples(stateOf(state).choice, packer.frame_bytes, packer.clock.deadline);
}

void finishHqRun(void* state) { delete static_cast<HqRunState*>(state); }

}  // namespace

bool makeHqRunEncoder(const ConversionSettings& settings, RunEncoder& encoder) {
  HqRunState* run = new (std::nothrow) HqRunState;
  encoder = RunEncoder{.start = startHqRun,
                       .encode_frame = encodeHqRunFrame,
                       .follow_samples = followHqSamples,
                       .choose_samples = chooseHqSamples,
                       .finish = finishHqRun,
                       .state = run,
                       .picture_step = PictureStep{.result_bytes = kTargetErrorBytes,
                                                   .in_frame_order = true,
                                                   .convert = convertHqPictureWhole,
                                                   .convert_rows = convertHqPictureRows,
                                                   .state = run}};
  if (run == nullptr) return false;
  run->screen8 = settings.screen8;
  run->blit = settings.blit;
  startHqPictureFilter(run->filter);
  return true;
}
