#include "encoder/hq_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/movie_format.h"
#include "picture/colour_error.h"

namespace {

constexpr int kGroupBytes = kColourGroupPixels;
constexpr int kGroups = kVramImageBytes / kGroupBytes;
constexpr int kGroupCanvasBytes = kGroupBytes * kCanvasPixelBytes;

// The model plans a little less than the time there is; what it leaves over is planned again.
constexpr double kPlannedShare = 0.97;
// Planning again is not worth it for less than this.
constexpr double kLeastPlanTStates = 1500.0;
// The search for the price of a plan, between the price at which the most valuable group just
// pays and a millionth of it: a bracket of a factor of 4 around the last price, halved (on a
// log scale) eight times.
constexpr int kPriceSteps = 8;
constexpr double kLowestPriceShare = 1.0e-6;
constexpr double kFirstPriceShare = 1.0e-2;
constexpr double kPriceWidening = 4.0;
// A plan that takes this share of its budget or more is full enough.
constexpr double kFilledShare = 0.98;
// How the plan reached each group: from inside a run, or (when not in a run) from outside.
constexpr uint8_t kContinuesRun = 1;
constexpr uint8_t kStaysOut = 2;
// Before a group that follows groups worth nothing: the plan came there from inside a run,
// or from outside.
constexpr uint8_t kGapAfterRun = 4;
constexpr uint8_t kGapAfterNone = 8;
// The plan ends inside a run (on the last candidate).
constexpr uint8_t kEndsInRun = 16;
constexpr double kNoWorth = -1.0e300;

// The page flip must start at frame_target less its own time (21 T-states with one VDP
// wait). The last step before it may be a byte (up to NOP and OUT (C),E or LD E and
// OUT (C),E, 23) or an address (four control writes, 84), each with an audio sample (20) and
// a sector tail (182) in front of it.
constexpr int kSampleTStates = itemForm(ItemKind::AudioSample).t_states;

int flipTStates(const StreamPacker& packer) {
  return itemTStates(packer, itemForm(ItemKind::PageFlip));
}

int byteStepTStates(const StreamPacker& packer) {
  return itemTStates(packer, itemForm(ItemKind::LoadE)) +
         itemTStates(packer, itemForm(ItemKind::WriteE)) + kSampleTStates + kSampleTailTStates;
}

int addressStepTStates(const StreamPacker& packer) {
  return 4 * itemTStates(packer, itemForm(ItemKind::VdpControlWrite)) + 2 * kSampleTStates +
         kSampleTailTStates;
}

// Fields without a flip after which a page nearly as close as the one on screen is shown: a
// third of a second at 60 Hz, 0.4 s at 50 Hz.
constexpr int kLongestUnshownFields = 20;
constexpr double kOverdueErrorShare = 1.25;

// The time estimate of what a page lacks can be off by a little either way: writing is tried
// up to this share over the time left.
constexpr double kOpenTimeSlack = 1.1;

// Once the page is whole, a write that removes less error than this from its group (less
// than 5 levels in each colour) is not worth its time: the planning of all those small gains
// took more of the run's time than they gave.
constexpr float kLeastVisibleGain = 300.0f;

// With the engine beside it, the Z80 writes a frame at most about this many times as fast.
constexpr double kCopiedSpeedUp = 2.2;

// The engine's copies may take this share of the time until the page flip: the Z80 writes
// what the last copy leaves after it has ended.
constexpr double kCopyTimeShare = 0.85;

// A group that waits gains a tenth of its error in priority for every frame it has waited.
constexpr float kWaitWeight = 0.1f;

uint32_t groupError(const HqEncoder& encoder, const uint8_t* bytes, const uint8_t* rgb) {
  return encoder.screen8 ? groupErrorScreen8(bytes, rgb) : groupErrorScreen12(bytes, rgb);
}

bool sameGroup(const uint8_t* a, const uint8_t* b) {
  uint32_t group_a;
  uint32_t group_b;
  static_assert(sizeof group_a == kGroupBytes);
  std::memcpy(&group_a, a, kGroupBytes);
  std::memcpy(&group_b, b, kGroupBytes);
  return group_a == group_b;
}

// The error of the target's group g against the canvas, as the picture step measured it or
// judged now.
uint32_t targetError(const HqEncoder& encoder, const uint32_t* target_error, PictureBuffer target,
                     const uint8_t* rgb, int g) {
  return target_error != nullptr
             ? target_error[g]
             : groupError(encoder, target.data() + g * kGroupBytes, rgb + g * kGroupCanvasBytes);
}

// The error of every group of the page being drawn, as it was at the last flip, and its
// priority: the error its rewrite removes, raised by the time it has waited; zero where the
// page already holds the target.
void rankGroups(HqEncoder& encoder, int page, const Canvas& canvas, PictureBuffer target,
                const uint32_t* target_error) {
  const uint8_t* held = encoder.pages[page].data();
  const uint8_t* rgb = canvas.bytes.data();
  groupErrors(encoder.screen8, held, rgb, kGroups, encoder.page_error.data());
  encoder.first_group = kGroups;
  encoder.end_group = 0;
  for (int g = 0; g < kGroups; ++g) {
    const int at = g * kGroupBytes;
    encoder.chosen[g] = 0;
    const bool holds_target = sameGroup(held + at, target.data() + at);
    const uint32_t held_error = encoder.page_error[g];
    if (holds_target) {
      encoder.priority[g] = 0.0f;
      encoder.frame_open[g] = 0;
      continue;
    }
    const uint32_t new_error = targetError(encoder, target_error, target, rgb, g);
    // A group that a copy brought is whole where the copy plan leaves it (copy_plan.h).
    const CopiedGroup copied =
        encoder.blit ? encoder.copies.copied_group[g] : CopiedGroup::None;
    encoder.frame_open[g] = copied == CopiedGroup::None ? !groupIsWhole(held_error, new_error)
                                                        : copied == CopiedGroup::Open;
    const float removed =
        held_error > new_error ? static_cast<float>(held_error - new_error) : 0.0f;
    encoder.priority[g] = removed * (1.0f + kWaitWeight * encoder.waited[page][g]);
    if (removed > 0.0f) {
      encoder.first_group = std::min(encoder.first_group, g);
      encoder.end_group = g + 1;
    }
  }
}

uint64_t summedError(const uint32_t* errors) {
  uint64_t total = 0;
  for (int g = 0; g < kGroups; ++g) total += errors[g];
  return total;
}

// The error of a picture against the canvas, group by group in the shown_error scratch.
uint64_t pictureError(HqEncoder& encoder, const uint8_t* picture, const Canvas& canvas) {
  groupErrors(encoder.screen8, picture, canvas.bytes.data(), kGroups, encoder.shown_error.data());
  return summedError(encoder.shown_error.data());
}

// The error of the page on screen against the canvas; only a frame whose page came out whole
// needs it.
uint64_t shownPageError(HqEncoder& encoder, int page, const Canvas& canvas) {
  return pictureError(encoder, encoder.pages[1 - page].data(), canvas);
}

// The error of the frame's own picture against the canvas.
double ownPageError(HqEncoder& encoder, const Canvas& canvas, PictureBuffer target,
                    const uint32_t* target_error) {
  return static_cast<double>(target_error != nullptr
                                 ? summedError(target_error)
                                 : pictureError(encoder, target.data(), canvas));
}

// The error of the page being drawn after the frame's writes: groups that were chosen are
// judged again, the others kept their error.
uint64_t drawnPageError(const HqEncoder& encoder, int page, const Canvas& canvas,
                        PictureBuffer target, const uint32_t* target_error) {
  const uint8_t* held = encoder.pages[page].data();
  uint64_t total = 0;
  for (int g = 0; g < kGroups; ++g) {
    if (encoder.chosen[g] == 0) {
      total += encoder.page_error[g];
    } else if (sameGroup(held + g * kGroupBytes, target.data() + g * kGroupBytes)) {
      total += targetError(encoder, target_error, target, canvas.bytes.data(), g);
    } else {
      total += groupError(encoder, held + g * kGroupBytes,
                          canvas.bytes.data() + g * kGroupCanvasBytes);
    }
  }
  return total;
}

// The plan at a price of lambda (error removed per T-state): a group is worth its priority
// less lambda times the time its four bytes take, and every run of groups pays lambda times
// the time of its address. The best set of groups at that price, taken in runs, follows from
// one pass over the groups worth writing with two states (inside a run or not), and, in
// planAtPrice, a pass back along the choices that marks the set in plan. A group worth
// nothing never joins two runs (its bytes take longer than an address), so the pass skips
// them and ends the run there. The time of each set goes into times.
//
// planTimes makes the forward pass for several prices at once: each price waits mostly on
// its own chain of additions, so that a few of them side by side take hardly longer than
// one. With kMark (one price) it records in trace how the plan reached each candidate.
template <int kLanes, bool kMark = false>
void planTimes(HqEncoder& encoder, const double* lambdas, double* times) {
  static_assert(!kMark || kLanes == 1);
  // The times are whole T-states (sums of the two constants), kept as integers; the worths
  // take the larger of two choices with max, which picks the same value as the comparison.
  double group_price[kLanes];
  double run_price[kLanes];
  double outside[kLanes];
  int64_t outside_time[kLanes];
  double inside[kLanes];
  int64_t inside_time[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    group_price[l] = lambdas[l] * kGroupBytes * encoder.costs.byte_tstates;
    run_price[l] = lambdas[l] * encoder.costs.address_tstates;
    outside[l] = 0.0;
    outside_time[l] = 0;
    inside[l] = kNoWorth;
    inside_time[l] = 0;
  }
  const int64_t group_time = kGroupBytes * static_cast<int64_t>(encoder.costs.byte_tstates);
  const int64_t address_time = static_cast<int64_t>(encoder.costs.address_tstates);
  const float* worth = encoder.worth.data();
  const uint8_t* after_gap = encoder.after_gap.data();
  const int count = static_cast<int>(encoder.candidates.size());
  for (int c = 0; c < count; ++c) {
    const bool gap = after_gap[c] != 0;
    const double value = worth[c];
    for (int l = 0; l < kLanes; ++l) {
      uint8_t gap_trace = 0;
      if (gap) {
        const bool run_ends = inside[l] > outside[l];
        gap_trace = run_ends ? kGapAfterRun : kGapAfterNone;
        outside_time[l] = run_ends ? inside_time[l] : outside_time[l];
        outside[l] = std::max(outside[l], inside[l]);
        inside[l] = kNoWorth;
      }
      const double start = outside[l] - run_price[l];
      const bool continues = inside[l] >= start;
      const bool stays_out = outside[l] >= inside[l];
      const double next_inside = std::max(start, inside[l]) + value - group_price[l];
      const int64_t next_inside_time =
          (continues ? inside_time[l] : outside_time[l] + address_time) + group_time;
      if constexpr (kMark) {
        encoder.trace[c] = static_cast<uint8_t>((continues ? kContinuesRun : 0) |
                                                (stays_out ? kStaysOut : 0) | gap_trace);
      }
      outside_time[l] = stays_out ? outside_time[l] : inside_time[l];
      outside[l] = std::max(inside[l], outside[l]);
      inside[l] = next_inside;
      inside_time[l] = next_inside_time;
    }
  }
  for (int l = 0; l < kLanes; ++l)
    times[l] = static_cast<double>(inside[l] > outside[l] ? inside_time[l] : outside_time[l]);
  if constexpr (kMark) {
    if (count > 0 && inside[0] > outside[0]) encoder.trace[count - 1] |= kEndsInRun;
  }
}

// The plan at a price of lambda, marked in plan. Returns its time.
double planAtPrice(HqEncoder& encoder, double lambda) {
  double time = 0.0;
  planTimes<1, true>(encoder, &lambda, &time);
  const std::vector<int>& groups = encoder.candidates;
  const uint8_t* trace = encoder.trace.data();
  bool in_run = !groups.empty() && (trace[groups.size() - 1] & kEndsInRun) != 0;
  for (int c = static_cast<int>(groups.size()) - 1; c >= 0; --c) {
    encoder.plan[groups[c]] = in_run;
    if (in_run) {
      if ((trace[c] & kContinuesRun) == 0) in_run = false;
    } else if ((trace[c] & kStaysOut) == 0) {
      in_run = true;
    }
    if (trace[c] & kGapAfterRun) in_run = true;
    if (trace[c] & kGapAfterNone) in_run = false;
  }
  return time;
}

// The times of the plans that the price search has asked for, and those it may ask for next:
// every pass over the candidates also plans at the prices that the search would try after
// the one it needs (both ways), which the search then finds here.
constexpr int kSpeculativeLanes = 3;
constexpr int kMostKnownPrices = 64;
struct KnownPlanTimes {
  double lambda[kMostKnownPrices];
  double time[kMostKnownPrices];
  int count = 0;
};

double planTimeAt(HqEncoder& encoder, KnownPlanTimes& known, double lambda,
                  double next_a, double next_b) {
  for (int i = 0; i < known.count; ++i)
    if (known.lambda[i] == lambda) return known.time[i];
  const double lambdas[kSpeculativeLanes] = {lambda, next_a, next_b};
  double times[kSpeculativeLanes];
  planTimes<kSpeculativeLanes>(encoder, lambdas, times);
  if (known.count + kSpeculativeLanes > kMostKnownPrices) known.count = 0;
  for (int l = 0; l < kSpeculativeLanes; ++l) {
    known.lambda[known.count] = lambdas[l];
    known.time[known.count] = times[l];
    ++known.count;
  }
  return times[0];
}

// Chooses the groups that remove the most error in runs that fit into budget T-states, by
// searching the price at which the plan just fits. Returns how many groups it chose.
int chooseGroups(HqEncoder& encoder, double budget, double& last_price) {
  float highest = 0.0f;
  encoder.candidates.clear();
  double everything = 0.0;  // the time of writing every candidate
  for (int g = encoder.first_group; g < encoder.end_group; ++g) {
    if (encoder.chosen[g] != 0 || encoder.priority[g] <= kLeastVisibleGain) continue;
    const bool starts_run = encoder.candidates.empty() || encoder.candidates.back() != g - 1;
    everything += kGroupBytes * encoder.costs.byte_tstates +
                  (starts_run ? encoder.costs.address_tstates : 0.0);
    encoder.worth[encoder.candidates.size()] = encoder.priority[g];
    encoder.after_gap[encoder.candidates.size()] = !encoder.candidates.empty() && starts_run;
    encoder.candidates.push_back(g);
    highest = std::max(highest, encoder.priority[g]);
  }
  if (highest <= 0.0f) return 0;
  // At the highest price nothing is worth its time; at the lowest everything is.
  const double highest_price = highest / (kGroupBytes * encoder.costs.byte_tstates);
  const double lowest_price = highest_price * kLowestPriceShare;
  double price = lowest_price;
  if (everything > budget) {
    // The price of the frame before is a good first guess. A plan that fills the budget to
    // within a few percent ends the search; else the guess is widened into a bracket (the
    // plan fits at its high end and not at its low end), which is then halved.
    price = std::clamp(last_price > 0.0 ? last_price : highest_price * kFirstPriceShare,
                       lowest_price, highest_price);
    const auto fills = [budget](double time) {
      return time <= budget && time >= kFilledShare * budget;
    };
    KnownPlanTimes known;
    const auto widened = [&](double p) { return std::min(highest_price, p * kPriceWidening); };
    const auto narrowed = [&](double p) { return std::max(lowest_price, p / kPriceWidening); };
    double time = planTimeAt(encoder, known, price, widened(price), narrowed(price));
    if (!fills(time)) {
      double high = price;
      double low = price;
      if (time > budget) {
        while (high < highest_price &&
               planTimeAt(encoder, known, high, widened(high), widened(widened(high))) > budget) {
          low = high;
          high = widened(high);
        }
      } else {
        while (low > lowest_price &&
               planTimeAt(encoder, known, low, narrowed(low), narrowed(narrowed(low))) <= budget) {
          high = low;
          low = narrowed(low);
        }
      }
      for (int step = 0; step < kPriceSteps; ++step) {
        const double mid = std::sqrt(low * high);
        // The next step halves one of the two halves.
        time = planTimeAt(encoder, known, mid, std::sqrt(low * mid), std::sqrt(mid * high));
        if (time > budget) {
          low = mid;
        } else {
          high = mid;
          if (fills(time)) break;
        }
      }
      price = high;
    }
    last_price = price;
  }
  planAtPrice(encoder, price);
  int count = 0;
  for (const int g : encoder.candidates) {
    if (encoder.plan[g]) {
      encoder.chosen[g] = 1;
      ++count;
    }
  }
  return count;
}

// A step of step T-states still ends by flip_start, where the page flip must begin.
bool timeFor(const StreamPacker& packer, double flip_start, int step) {
  return static_cast<double>(packer.clock.now + step) <= flip_start;
}

// With copies, a group that a command writes is the Z80's to write only once that command
// has surely ended.
bool groupWritable(const HqEncoder& encoder, int g, int64_t now) {
  if (!encoder.blit) return true;
  const int16_t command = encoder.copies.command_of_group[g];
  return command == kNoCommand || commandEnded(encoder.commands, command, now);
}

// Starts the frame's commands that may start now: each once the one before has ended.
void startCommands(HqEncoder& encoder, StreamPacker& packer, double flip_start) {
  CommandQueue& queue = encoder.commands;
  if (!encoder.blit || queue.started == static_cast<int>(queue.commands.size())) return;
  if (lastCommandEnd(queue) > packer.clock.now) return;
  startFreeCommands(queue, packer, flip_start);
}

// Writes the groups chosen in this round (chosen == 1) of target that are the Z80's to write
// now in address order, through the same byte rules as the plain encoder, until the time
// before the flip is used up; commands start between the runs as the engine comes free. What
// is written goes into the page record; those groups are marked 2.
void writeChosen(HqEncoder& encoder, FrameEncoder& frame_encoder, StreamPacker& packer, int page,
                 PictureBuffer target, double frame_target) {
  std::vector<uint8_t>& held = encoder.pages[page];
  std::vector<uint8_t>& next = encoder.next;
  std::memcpy(next.data(), held.data(), kPictureBufferBytes);
  const int64_t now = packer.clock.now;
  for (int g = 0; g < kGroups; ++g)
    if (encoder.chosen[g] == 1 && groupWritable(encoder, g, now))
      std::memcpy(&next[g * kGroupBytes], &target[g * kGroupBytes], kGroupBytes);
  const PictureBuffer before(held.data(), kPictureBufferBytes);
  const PictureBuffer after(next.data(), kPictureBufferBytes);
  frame_encoder.e_value = kNoEValue;
  // The machine's costs are the same for the whole frame.
  const double flip_start = frame_target - flipTStates(packer);
  const int byte_step = byteStepTStates(packer);
  const int address_step = addressStepTStates(packer);
  int p = 0;
  while (p < kVramImageBytes) {
    p = firstChangeFrom(before, after, p);
    if (p == kVramImageBytes) break;
    startCommands(encoder, packer, flip_start);
    if (!timeFor(packer, flip_start, address_step)) break;
    setWriteAddress(frame_encoder, packer, page, p);
    int q = p;
    for (; q < kVramImageBytes; ++q) {
      if (next[q] == held[q] && next[q + 1] == held[q + 1] && next[q + 2] == held[q + 2]) break;
      if (!timeFor(packer, flip_start, byte_step)) break;
      writeRunByte(frame_encoder, packer, before, after, q);
      frame_encoder.bank = bankOf(page, q + 1);
    }
    // The page now holds what was written (the record keeps the rest for later).
    std::memcpy(held.data() + p, next.data() + p, static_cast<size_t>(q - p));
    if (q < kVramImageBytes && !timeFor(packer, flip_start, byte_step) &&
        !(next[q] == held[q] && next[q + 1] == held[q + 1] && next[q + 2] == held[q + 2]))
      break;
    p = q;
  }
  for (int g = 0; g < kGroups; ++g)
    if (encoder.chosen[g] == 1 && sameGroup(&held[g * kGroupBytes], &target[g * kGroupBytes]))
      encoder.chosen[g] = 2;
}

// What the chosen groups that a pass begun at pass_start has left wait for: nothing (none
// is left that a command holds), a command that has ended since (another pass writes them),
// or the time until: the end of the command that the first of them waits on, or, when that
// has not started, the end of the one that runs before it.
enum class Waiting : uint8_t { Nothing, Freed, Until };

Waiting waitForCommand(const HqEncoder& encoder, int64_t pass_start, int64_t now,
                       int64_t& until) {
  const CommandQueue& queue = encoder.commands;
  bool freed = false;
  for (int g = 0; g < kGroups; ++g) {
    if (encoder.chosen[g] != 1 || groupWritable(encoder, g, pass_start)) continue;
    if (groupWritable(encoder, g, now)) {
      freed = true;
      continue;
    }
    if (freed) return Waiting::Freed;
    const int16_t command = encoder.copies.command_of_group[g];
    until = command < queue.started ? queue.ends[command] : lastCommandEnd(queue);
    return Waiting::Until;
  }
  return freed ? Waiting::Freed : Waiting::Nothing;
}

// writeChosen, in turns when commands run: what is the Z80's to write now first, then, after
// a wait for the command that the next group waits on, what that command's end frees.
void writeChosenInTurn(HqEncoder& encoder, FrameEncoder& frame_encoder, StreamPacker& packer,
                       int page, PictureBuffer target, double frame_target) {
  const double flip_start = frame_target - flipTStates(packer);
  for (;;) {
    startCommands(encoder, packer, flip_start);
    const int64_t pass_start = packer.clock.now;
    writeChosen(encoder, frame_encoder, packer, page, target, frame_target);
    if (!encoder.blit) return;
    int64_t until = 0;
    const Waiting waiting = waitForCommand(encoder, pass_start, packer.clock.now, until);
    if (waiting == Waiting::Nothing) return;
    if (waiting == Waiting::Freed) continue;
    // A command that has not started though the one before has ended has no time left to
    // start: the wait would never end.
    if (until <= packer.clock.now || static_cast<double>(until) > flip_start) return;
    if (!padUntil(packer, static_cast<double>(until))) return;
  }
}

// The time that writing the marked groups takes, in runs of groups that follow each other.
double openTime(const PlannedWriteCosts& costs, const std::vector<uint8_t>& open) {
  int64_t groups = 0;
  int64_t runs = 0;
  bool previous = false;
  for (int g = 0; g < kGroups; ++g) {
    const bool marked = open[g] != 0;
    groups += marked;
    runs += marked && !previous;
    previous = marked;
  }
  return static_cast<double>(groups) * kGroupBytes * costs.byte_tstates +
         static_cast<double>(runs) * costs.address_tstates;
}

// Writes the groups of picture where the page is not whole for it, in address order
// (every one of them must be written, so that order takes the fewest addresses), as far as
// the frame's time goes. Returns true when the page is whole for the picture.
bool writeOpenGroups(HqEncoder& encoder, FrameEncoder& frame_encoder, StreamPacker& packer,
                     int page, PictureBuffer picture, double frame_target) {
  const std::vector<uint8_t>& open = encoder.frame_open;
  bool any_open = false;
  for (int g = 0; g < kGroups; ++g) {
    encoder.chosen[g] = open[g];
    any_open |= open[g] != 0;
  }
  if (!any_open) return true;
  writeChosenInTurn(encoder, frame_encoder, packer, page, picture, frame_target);
  for (int g = 0; g < kGroups; ++g)
    if (open[g] != 0 && encoder.chosen[g] != 2) return false;
  return true;
}

// Plans the frame's copies and applies them to the hidden page's record: the engine may
// run until the page flip, less a share for the writes that follow the last copy.
void planCopies(HqEncoder& encoder, const StreamPacker& packer, int page, const Canvas& canvas,
                PictureBuffer target, const uint32_t* target_error, double frame_target) {
  const double time_left =
      frame_target - flipTStates(packer) - static_cast<double>(packer.clock.now);
  std::vector<uint32_t>& errors = encoder.shown_error;
  if (target_error == nullptr) {
    groupErrors(encoder.screen8, target.data(), canvas.bytes.data(), kGroups, errors.data());
    target_error = errors.data();
  }
  CopyFrame frame{.hidden = encoder.pages[page].data(),
                  .shown = encoder.pages[1 - page].data(),
                  .hidden_depth = encoder.copy_depth[page].data(),
                  .shown_depth = encoder.copy_depth[1 - page].data(),
                  .hidden_page = page,
                  .target = target,
                  .rgb = canvas.bytes.data(),
                  .target_error = target_error,
                  .engine_time = time_left * kCopyTimeShare,
                  .start_tstates = commandStartTStates(packer),
                  .vdp_wait = packer.vdp_wait};
  planFrameCopies(encoder.copies, frame, encoder.commands);
}

// At a page flip: the groups of the page that hold its frame's own picture (the Z80 wrote
// them, or a copy brought them exactly) are no copies any more, and the record of the page
// on screen, which becomes the hidden page, is what the next frames start from.
void keepCopyDepths(HqEncoder& encoder, int page, PictureBuffer target) {
  const uint8_t* held = encoder.pages[page].data();
  std::vector<uint8_t>& depth = encoder.copy_depth[page];
  for (int g = 0; g < kGroups; ++g)
    if (sameGroup(held + g * kGroupBytes, target.data() + g * kGroupBytes)) depth[g] = 0;
  encoder.hidden_depth_base = encoder.copy_depth[1 - page];
}

// Every command of the frame must have started and ended before the page flip: the stream
// waits for the last one.
bool endCommands(HqEncoder& encoder, StreamPacker& packer, double frame_target) {
  const CommandQueue& queue = encoder.commands;
  if (queue.started < static_cast<int>(queue.commands.size())) return false;
  const int64_t end = lastCommandEnd(queue);
  if (static_cast<double>(end) > frame_target - flipTStates(packer)) return false;
  return padUntil(packer, static_cast<double>(end));
}

}  // namespace

WholePage measureWholePage(HqEncoder& encoder, const uint8_t* page, const Canvas& canvas,
                           PictureBuffer target, const uint32_t* target_error) {
  std::vector<uint8_t>& open = encoder.open_scratch;
  open.assign(kGroups, 0);
  groupErrors(encoder.screen8, page, canvas.bytes.data(), kGroups, encoder.shown_error.data());
  WholePage whole;
  for (int g = 0; g < kGroups; ++g) {
    const uint32_t own = targetError(encoder, target_error, target, canvas.bytes.data(), g);
    const uint32_t held = encoder.shown_error[g];
    open[g] = !sameGroup(page + g * kGroupBytes, target.data() + g * kGroupBytes) &&
              !groupIsWhole(held, own);
    whole.error += static_cast<double>(open[g] != 0 ? own : held);
  }
  whole.writing_tstates = openTime(encoder.costs, open);
  return whole;
}

PlannedWriteCosts plannedWriteCosts(int vdp_wait) {
  // At the default wait a planned byte holds one OUTI and an address two control writes.
  const ItemForm& outi = itemForm(ItemKind::OutiData);
  const ItemForm& control = itemForm(ItemKind::VdpControlWrite);
  PlannedWriteCosts costs;
  costs.byte_tstates = std::round(kPlannedByteTStates * itemTStates(outi, vdp_wait) /
                                  itemTStates(outi, kVdpWait));
  costs.address_tstates = std::round(kPlannedAddressTStates * itemTStates(control, vdp_wait) /
                                     itemTStates(control, kVdpWait));
  return costs;
}

void startHqEncoder(HqEncoder& encoder, bool screen8, ConstVramImage first_picture,
                    bool blit, int vdp_wait) {
  encoder.screen8 = screen8;
  encoder.costs = plannedWriteCosts(vdp_wait);
  encoder.blit = blit;
  startCopyPlanner(encoder.copies, screen8);
  clearCommandQueue(encoder.commands);
  for (int page = 0; page < 2; ++page) {
    encoder.pages[page].assign(kPictureBufferBytes, 0);
    encoder.waited[page].assign(kGroups, 0);
  }
  std::copy(first_picture.begin(), first_picture.end(), encoder.pages[0].begin());
  encoder.page_error.assign(kGroups, 0);
  encoder.shown_error.assign(kGroups, 0);
  encoder.priority.assign(kGroups, 0.0f);
  encoder.chosen.assign(kGroups, 0);
  encoder.plan.assign(kGroups, 0);
  encoder.candidates.reserve(kGroups);
  encoder.worth.assign(kGroups, 0.0f);
  encoder.after_gap.assign(kGroups, 0);
  encoder.trace.assign(kGroups, 0);
  encoder.next.assign(kPictureBufferBytes, 0);
  encoder.hidden_base = encoder.pages[1];
  for (int page = 0; page < 2; ++page) encoder.copy_depth[page].assign(kGroups, 0);
  encoder.hidden_depth_base = encoder.copy_depth[1];
  encoder.frame_open.assign(kGroups, 0);
}

bool encodeHqFrame(HqEncoder& encoder, MovieStream& stream, const Canvas& canvas,
                   PictureBuffer target, double frame_target, const uint32_t* target_error,
                   const PictureOutlook* outlook) {
  const int page = stream.page;
  StreamPacker& packer = stream.packer;
  std::copy(encoder.hidden_base.begin(), encoder.hidden_base.end(), encoder.pages[page].begin());
  if (encoder.blit) encoder.copy_depth[page] = encoder.hidden_depth_base;
  clearCommandQueue(encoder.commands);
  if (encoder.blit) forgetCopies(encoder.copies);
  rankGroups(encoder, page, canvas, target, target_error);
  const double time_left =
      frame_target - flipTStates(packer) - static_cast<double>(packer.clock.now);
  // Copies are for frames whose writing the Z80 cannot do alone in time. The engine copies
  // a byte no faster than the Z80 writes one, so with copies a frame takes at least half the
  // time of the Z80's writing alone: beyond that, planning them is not even begun.
  const double open_time = encoder.blit ? openTime(encoder.costs, encoder.frame_open) : 0.0;
  if (open_time > kCopiedSpeedUp * kOpenTimeSlack * time_left) return false;
  if (open_time > kPlannedShare * time_left) {
    planCopies(encoder, packer, page, canvas, target, target_error, frame_target);
    rankGroups(encoder, page, canvas, target, target_error);
  }
  // Writing is not even begun when what the page lacks clearly takes longer than the time.
  if (openTime(encoder.costs, encoder.frame_open) > kOpenTimeSlack * time_left) return false;
  if (!writeOpenGroups(encoder, stream.encoder, packer, page, target, frame_target))
    return false;
  for (int round = 0; round < kHqPlanRounds; ++round) {
    const double budget = (frame_target - flipTStates(packer) - addressStepTStates(packer) -
                           static_cast<double>(packer.clock.now)) *
                          kPlannedShare;
    if (budget < kLeastPlanTStates) break;
    if (chooseGroups(encoder, budget, encoder.prices[round]) == 0) break;
    writeChosenInTurn(encoder, stream.encoder, packer, page, target, frame_target);
  }
  if (encoder.blit && !endCommands(encoder, packer, frame_target)) return false;
  if (static_cast<double>(packer.clock.now) > frame_target - flipTStates(packer)) return false;
  // A whole page that is not closer is still shown after 20 fields without a flip when it is
  // nearly as close (new grain in every frame), so that what was written into it for the
  // groups that waited reaches the screen.
  const double drawn_error =
      static_cast<double>(drawnPageError(encoder, page, canvas, target, target_error));
  const double shown =
      static_cast<double>(shownPageError(encoder, page, canvas));
  const bool closer = drawn_error < shown;
  if (closer && encoder.blit && outlook != nullptr && !encoder.commands.commands.empty() &&
      !copiedPictureIsWorthShowing(*outlook, drawn_error,
                                   ownPageError(encoder, canvas, target, target_error)))
    return false;
  const double longest_unshown = kLongestUnshownFields * static_cast<double>(stream.field.t_states);
  const bool overdue = frame_target - encoder.last_flip >= longest_unshown &&
                       drawn_error <= kOverdueErrorShare * shown;
  if (!closer && !overdue) return false;
  encoder.last_flip = frame_target;
  for (int g = 0; g < kGroups; ++g) {
    if (encoder.chosen[g] == 2) {
      encoder.waited[page][g] = 0;
    } else if (encoder.waited[page][g] < UINT16_MAX) {
      ++encoder.waited[page][g];
    }
  }
  // The page on screen becomes the hidden page, as it is.
  encoder.hidden_base = encoder.pages[1 - page];
  if (encoder.blit) keepCopyDepths(encoder, page, target);
  return true;
}
