#include "encoder/picture_plan.h"

#include <algorithm>
#include <cmath>

#include "encoder/movie_stream.h"

namespace {

// A cut is a change between two frames more than twice as large as the change over the
// frames on either side of it, across this many frames: frames of one shot, in steady motion,
// lie farther apart the more frames apart they are, and noise that changes every frame
// differs by a few tenths from pair to pair, so neither reaches twice. Besides the cuts
// between shots, this finds every change that stands out from the motion around it: a new
// frame of footage shot at a lower rate and repeated, a still that starts to move, a hand
// that jerks. Each is an event that a picture shows at its due time if its writing fits (a
// picture drawn from the frame after it would show it early; one drawn from the frame
// before, late). What changes less than this (per colour level, squared) is no cut: it is
// nothing to see.
constexpr int kCutSpanFrames = 2;
constexpr double kCutMargin = 2.0;
constexpr double kLeastCutDifference = 1.0;

constexpr uint8_t kUnjudged = 0;
constexpr uint8_t kCut = 1;
constexpr uint8_t kNoCut = 2;

// The share of the last hold that the hold after it is taken to repeat: the newer, the
// likelier.
constexpr double kHoldWeight = 0.5;

double dueTStates(const PicturePlan& plan, int64_t frame) {
  return frameTargetTStates(frame, plan.frame_rate, plan.field);
}

uint8_t& cutMark(PicturePlan& plan, int64_t frame) {
  return plan.cut_marks[static_cast<size_t>(frame) % plan.cut_marks.size()];
}

// Whether frame c opens a shot, judged once the frames on both sides are held; kUnjudged
// while they are not.
uint8_t judgeCut(PicturePlan& plan, int64_t c) {
  FrameWindow& window = plan.window;
  if (c + kCutSpanFrames >= window.end) return kUnjudged;
  const double jump = frameDifference(window, c - 1, c);
  const double before = frameDifference(window, std::max<int64_t>(c - 1 - kCutSpanFrames, 0), c - 1);
  const double after = frameDifference(window, c, c + kCutSpanFrames);
  if (jump < 0.0 || before < 0.0 || after < 0.0) return kNoCut;
  return jump > kLeastCutDifference && jump > kCutMargin * std::max(before, after) ? kCut
                                                                                    : kNoCut;
}

bool isCut(PicturePlan& plan, int64_t c) {
  if (c <= 0 || !holdsReducedFrame(plan.window, c)) return false;
  uint8_t& mark = cutMark(plan, c);
  // The ring's slot may hold the mark of an older frame: marks are made anew as frames come.
  if (mark == kUnjudged) mark = judgeCut(plan, c);
  return mark == kCut;
}

// The first frame of the shot that holds frame, which is no older than the shot on screen.
int64_t shotOf(PicturePlan& plan, int64_t frame) {
  for (int64_t f = frame; f > plan.shown_shot; --f)
    if (isCut(plan, f)) return f;
  return plan.shown_shot;
}

// The summed difference of frame j from the frames from `first` to before `end`; a pair
// that the window no longer holds counts as far as `missing`.
double summedDifference(PicturePlan& plan, int64_t j, int64_t first, int64_t end,
                        double missing) {
  double total = 0.0;
  for (int64_t i = first; i < end; ++i) {
    const double d = frameDifference(plan.window, j, i);
    total += d < 0.0 ? missing : d;
  }
  return total;
}

// Of the frames from k to before end that are no older than the frame on the screen (and are
// held whole), the one whose picture lies closest to all of them: its own error, as the cost
// tells it, for every frame, and its difference from each; the earliest of equally close
// ones, so that a still picture keeps the frame due at its flip, or the frame on the screen,
// which the next picture may then draw more closely. Pictures never step back in time.
int64_t closestFrame(PicturePlan& plan, int64_t k, int64_t end, const PictureCost& cost) {
  const int64_t first = std::max(k, plan.shown_frame);
  end = std::min(end, plan.window.end);
  int64_t best = std::min(first, plan.window.end - 1);
  double best_total = -1.0;
  for (int64_t j = first; j < end; ++j) {
    if (drawableFrame(plan.window, j) == nullptr) continue;
    double total = summedDifference(plan, j, k, end, 0.0);
    if (cost.error != nullptr) total += static_cast<double>(end - k) * cost.error(cost.state, j);
    if (best_total < 0.0 || total < best_total) {
      best = j;
      best_total = total;
    }
  }
  return best;
}

// The first frame due when the writing of a picture begun at frame k's due time can end.
int64_t frameAfterWriting(const PicturePlan& plan, int64_t k, double writing_tstates) {
  const double ready = dueTStates(plan, k) + writing_tstates;
  int64_t a = k + 1;
  while (dueTStates(plan, a) < ready) ++a;
  return a;
}

// A flip of the old shot at frame k that would make the new shot of the cut late: it is
// worth it when its picture (frame j, held until the cut) lies closer to the frames before
// the cut than the picture on the screen by more than the old shot lies from the new shot's
// frames that it delays.
bool lateCutPays(PicturePlan& plan, int64_t k, int64_t j, const CutAhead& cut) {
  const double jump = frameDifference(plan.window, cut.frame - 1, cut.frame);
  const int64_t arrival = frameAfterWriting(plan, k, cut.writing_tstates);
  const double loss = summedDifference(plan, j, cut.frame, arrival, jump);
  const double gain = summedDifference(plan, plan.shown_frame, k, cut.frame, jump) -
                      summedDifference(plan, j, k, cut.frame, jump);
  return gain > loss;
}

}  // namespace

bool startPicturePlan(PicturePlan& plan, double frame_rate, const VideoField& field,
                      size_t result_bytes) {
  plan.frame_rate = frame_rate;
  plan.field = field;
  plan.look_ahead = static_cast<int>(std::clamp(std::ceil(kLookAheadSeconds * frame_rate),
                                                double{kLeastLookAheadFrames},
                                                double{kMostLookAheadFrames}));
  // Whole: the frames ahead, the one being encoded and the one being kept. Reduced: as many
  // behind too, for the picture on the screen and the cuts' frames before them.
  const int drawable = plan.look_ahead + 2;
  const int reduced = 2 * plan.look_ahead + 2;
  plan.cut_marks.assign(static_cast<size_t>(reduced), kUnjudged);
  plan.flip_frame = 0;
  plan.shown_frame = 0;
  plan.shown_shot = 0;
  plan.shown_opens_shot = true;
  plan.hold_frames = 1.0;
  return startFrameWindow(plan.window, drawable, reduced, result_bytes);
}

void keepPlanFrame(PicturePlan& plan, const PipelineFrame& frame) {
  cutMark(plan, plan.window.end) = kUnjudged;
  keepWindowFrame(plan.window, frame);
}

int64_t nextCut(PicturePlan& plan, int64_t after) {
  for (int64_t c = after + 1; c < plan.window.end; ++c)
    if (isCut(plan, c)) return c;
  return -1;
}

PlannedPicture planPicture(PicturePlan& plan, int64_t k, const CutAhead& cut,
                           const PictureCost& cost) {
  // The picture flipped at the cut opens its shot: the next one is written over the old
  // shot's page, as long as this one's writing takes.
  int64_t end = cut.frame == k ? frameAfterWriting(plan, k, cut.writing_tstates)
                               : k + std::max<int64_t>(std::lround(plan.hold_frames), 1);
  if (cut.frame > k) {
    const double cut_due = dueTStates(plan, cut.frame);
    // After a flip now, the new shot's writing would end past the cut's due time.
    if (dueTStates(plan, k) + cut.writing_tstates > cut_due) {
      const int64_t j = closestFrame(plan, k, cut.frame, cost);
      if (!lateCutPays(plan, k, j, cut)) return {.may_flip = false, .frame = plan.shown_frame};
      return {.may_flip = true, .frame = j};
    }
    // The next flip would be too late for the cut: this picture stays until the cut.
    if (end >= cut.frame || dueTStates(plan, end) + cut.writing_tstates > cut_due)
      end = cut.frame;
  }
  return {.may_flip = true, .frame = closestFrame(plan, k, end, cost)};
}

void notePictureShown(PicturePlan& plan, int64_t k, int64_t frame) {
  const int64_t shot = shotOf(plan, frame);
  const double hold = static_cast<double>(k - plan.flip_frame);
  // The hold of a picture that opened its shot went to the writing of a whole page, and one
  // that a cut ended was cut short: neither tells the hold of the shot's pictures.
  if (shot == plan.shown_shot && !plan.shown_opens_shot)
    plan.hold_frames = kHoldWeight * hold + (1.0 - kHoldWeight) * plan.hold_frames;
  plan.shown_opens_shot = shot != plan.shown_shot;
  plan.flip_frame = k;
  plan.shown_frame = frame;
  plan.shown_shot = shot;
}
