#include "encoder/movie_stream.h"

#include <algorithm>
#include <cmath>

namespace {

// Room kept in frame_bytes for one more pacing step, the page flip and the frame end, each
// with a sample and a sector tail before it.
constexpr int kPaddingReserveBytes = 8 * kItemRoomBytes;
// The same steps send at most this many samples.
constexpr int kPaddingReserveSamples = 16;

// Samples beyond this many are past any track; a start position is clamped to it.
constexpr double kSamplePositionLimit = 4.0e18;

// Delay items from the longest down; pacing takes the longest that ends before the next
// sample must start.
constexpr ItemKind kDelays[] = {ItemKind::Delay189, ItemKind::Delay40, ItemKind::Delay17,
                                ItemKind::Nop};

CommitPoint takeCommitPoint(const MovieStream& stream) {
  return {stream.packer.clock, stream.packer.sector_pos, stream.encoder.bank,
          stream.packer.sample_pos};
}

// One step of pacing: a delay that leaves the next sample on time, or the sample when it is
// due. Only the NOP can pass the due time, by at most 4 T-states.
void emitPaddingStep(StreamPacker& packer) {
  const int64_t time_left = packer.clock.deadline - packer.clock.now - kSampleLeadTStates;
  for (ItemKind delay : kDelays) {
    if (time_left >= itemForm(delay).t_states || (delay == ItemKind::Nop && time_left > 0)) {
      emitItem(packer, delay);
      return;
    }
  }
  emitSample(packer);
}

}  // namespace

double frameTargetTStates(int64_t frame_index, double frame_rate, const VideoField& field) {
  const auto field_tstates = static_cast<double>(field.t_states);
  const double fields = static_cast<double>(frame_index) / frame_rate * kZ80ClockHz / field_tstates;
  return std::trunc(fields + 0.5) * field_tstates;
}

int64_t startSamplePosition(int32_t start_frame, double frame_rate) {
  const double position = std::trunc(start_frame / frame_rate * kSampleRate);
  if (std::isnan(position)) return 0;
  return static_cast<int64_t>(std::clamp(position, -kSamplePositionLimit, kSamplePositionLimit));
}

void startMovieStream(MovieStream& stream, uint8_t* frame_bytes, int32_t capacity,
                      const SampleBuffer& samples, int64_t sample_pos) {
  stream = MovieStream{};
  stream.packer.frame_bytes = frame_bytes;
  stream.packer.capacity = capacity;
  stream.packer.samples = samples.samples;
  stream.packer.sample_count = samples.count;
  stream.packer.sample_pos = sample_pos;
  stream.commit_point = takeCommitPoint(stream);
}

void commitStreamStart(MovieStream& stream) { stream.commit_point = takeCommitPoint(stream); }

void countDroppedFrame(RunStatistics& statistics) {
  ++statistics.dropped_frames;
  ++statistics.burst;
}

void dropFrame(MovieStream& stream) {
  countDroppedFrame(stream.statistics);
  const CommitPoint& point = stream.commit_point;
  stream.packer.clock = point.clock;
  stream.packer.sector_pos = point.sector_pos;
  stream.packer.sample_pos = point.sample_pos;
  stream.encoder.bank = point.bank;
  stream.packer.write_pos = 0;
  // The samples of the dropped code were never sent.
  if (SampleLog* log = stream.packer.sample_log; log != nullptr) {
    log->count = 0;
    log->lost = 0;
  }
}

void countCommittedFrame(RunStatistics& statistics) {
  statistics.max_burst = std::max(statistics.max_burst, statistics.burst);
  statistics.burst = 0;
}

bool padToFrameTarget(StreamPacker& packer, double frame_target) {
  // The page flip is the last item before the frame end; pacing stops where the flip's own
  // time ends exactly at the due time.
  return padUntil(packer, frame_target - itemTStates(packer, itemForm(ItemKind::PageFlip)));
}

bool padUntil(StreamPacker& packer, double time) {
  while (time > static_cast<double>(packer.clock.now)) {
    if (packer.write_pos > packer.capacity - kPaddingReserveBytes) return false;
    const SampleLog* log = packer.sample_log;
    if (log != nullptr && log->count > log->capacity - kPaddingReserveSamples) return false;
    emitPaddingStep(packer);
  }
  return true;
}

void endCommittedFrame(MovieStream& stream) {
  emitItem(stream.packer, ItemKind::PageFlip, pageFlipValue(stream.page));
  stream.page = 1 - stream.page;
  emitItem(stream.packer, ItemKind::FrameEnd);
  stream.commit_point = takeCommitPoint(stream);
  stream.committed_any = true;
}
