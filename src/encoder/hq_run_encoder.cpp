// The encoder of "/hq" in the run: whole pictures in the closest colours (hq_encoder.h), each
// showing the frame that the plan picks for its hold (picture_plan.h) from the frames kept
// ahead, the picture step's filter and measured errors made ahead in the frame pipeline, and
// every sample's value chosen for the time at which it is sent (sample_choice.h).
#include <new>
#include <utility>
#include <vector>

#include "encoder/hq_encoder.h"
#include "encoder/picture_plan.h"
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
  PicturePlan plan;
  /// The writing time of the cut ahead, as last estimated: for that cut and the picture on
  /// the screen then.
  int64_t estimated_cut = -1;
  int64_t estimated_flip = -1;
  double cut_writing_tstates = 0.0;
  /// The errors of frames' pictures drawn whole into the hidden page as it was at the last
  /// flip (that at frame costs_flip), by frame.
  int64_t costs_flip = -1;
  std::vector<std::pair<int64_t, double>> costs;
};

HqRunState& stateOf(void* state) { return *static_cast<HqRunState*>(state); }

/// The result of the picture step: the error of every group of four pixels of the picture
/// against the canvas, in address order.
constexpr size_t kTargetErrorBytes = kVramImageBytes / kColourGroupPixels * sizeof(uint32_t);

// The writing of a cut's new shot is estimated at the planned costs, which are averages: it is
// allowed this much more, as the encoder allows its own estimates (a new shot that misses its
// cut by a frame costs more than one held a frame longer before it).
constexpr double kCutWritingSlack = 1.1;

// A difference larger than any two pictures can have (per colour level, squared).
constexpr double kFarApart = 255.0 * 255.0;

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

// What a frame's picture drawn whole over page would take and leave.
WholePage wholePageFor(HqRunState& run, const uint8_t* page, const DrawableFrame& frame) {
  return measureWholePage(run.encoder, page, *frame.canvas,
                          wholePictureBuffer(frame.picture.data()),
                          static_cast<const uint32_t*>(frame.result.get()));
}

// The time that the new shot's picture of the cut would take to write over the page on the
// screen, which is the hidden page after the next flip; with the slack that the encoder
// allows its estimates.
double cutWritingTStates(HqRunState& run, const MovieStream& stream, int64_t cut) {
  if (cut != run.estimated_cut || run.plan.flip_frame != run.estimated_flip) {
    const DrawableFrame& frame = *drawableFrame(run.plan.window, cut);
    run.cut_writing_tstates =
        kCutWritingSlack *
        wholePageFor(run, run.encoder.pages[1 - stream.page].data(), frame).writing_tstates;
    run.estimated_cut = cut;
    run.estimated_flip = run.plan.flip_frame;
  }
  return run.cut_writing_tstates;
}

// The error of a frame's picture once it is drawn whole into the hidden page as the last
// flip left it, per colour level as the plan measures frames. A frame farther from what the
// page holds leaves more of the page to write and less time to refine it.
double pictureCostOf(void* state, int64_t index) {
  HqRunState& run = stateOf(state);
  if (run.costs_flip != run.plan.flip_frame) {
    run.costs.clear();
    run.costs_flip = run.plan.flip_frame;
  }
  for (const auto& [frame, error] : run.costs)
    if (frame == index) return error;
  const DrawableFrame* frame = drawableFrame(run.plan.window, index);
  if (frame == nullptr) return 0.0;
  const double error = wholePageFor(run, run.encoder.hidden_base.data(), *frame).error /
                       static_cast<double>(kCanvasBytes);
  run.costs.emplace_back(index, error);
  return error;
}

// The hold that the picture flipped at frame k's due time will likely have, and how much
// closer it lies to frame k than the picture on the screen by the frames' difference, in the
// encoder's units (the errors of the groups summed): a difference per colour level times the
// colour levels of the canvas. A frame that the window no longer holds counts as far.
PictureOutlook pictureOutlook(PicturePlan& plan, int64_t k, int64_t frame) {
  const double shown = frameDifference(plan.window, plan.shown_frame, k);
  const double drawn = frameDifference(plan.window, frame, k);
  const double fresher = shown < 0.0 || drawn < 0.0 ? kFarApart : shown - drawn;
  return {.hold_frames = plan.hold_frames,
          .fresher_error = fresher * static_cast<double>(kCanvasBytes)};
}

// A picture is shown at a frame's due time when the plan lets it and its page is whole in
// time and closer to the frame it shows than the page on screen; a frame that is not shown is
// dropped, and the next one starts from the last flip again. Of two frames due at the same
// field only the later is tried.
bool encodeHqRunFrame(void* state, MovieStream& stream, const PipelineFrame&, FrameDue due) {
  HqRunState& run = stateOf(state);
  if (due.next_target == due.target) return false;
  CutAhead cut;
  cut.frame = nextCut(run.plan, due.frame - 1);
  if (cut.frame >= 0) cut.writing_tstates = cutWritingTStates(run, stream, cut.frame);
  const PlannedPicture planned =
      planPicture(run.plan, due.frame, cut, PictureCost{.error = pictureCostOf, .state = state});
  if (!planned.may_flip) return false;
  const DrawableFrame* frame = drawableFrame(run.plan.window, planned.frame);
  if (frame == nullptr) return false;
  const PictureOutlook outlook = pictureOutlook(run.plan, due.frame, planned.frame);
  const bool shown = encodeHqFrame(run.encoder, stream, *frame->canvas,
                                   wholePictureBuffer(frame->picture.data()), due.target,
                                   static_cast<const uint32_t*>(frame->result.get()), &outlook);
  if (shown) notePictureShown(run.plan, due.frame, planned.frame);
  return shown;
}

void keepHqFrame(void* state, const PipelineFrame& frame) {
  keepPlanFrame(stateOf(state).plan, frame);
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
                       .look_ahead = 0,
                       .keep_frame = keepHqFrame,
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
  if (!startPicturePlan(run->plan, settings.frame_rate, settings.video_field, kTargetErrorBytes))
    return false;
  encoder.look_ahead = run->plan.look_ahead;
  return true;
}
