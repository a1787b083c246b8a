#include "encoder/movie_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/stream_items.h"
#include "encoder/stream_machine.h"

namespace {

TEST(MovieStreamTest, FrameTargetsOnTheFieldGrid) {
  const struct Case {
    double frame_rate;
    int64_t frame;
    double target;
    const VideoField& field = k60HzField;
  } kCases[] = {
      // The field is 262 lines of 228 T-states.
      {30.0, 1, 119472.0},   {30.0, 2, 238944.0},   {30.0, 3, 358416.0},
      {25.0, 1, 119472.0},   {25.0, 2, 298680.0},   {25.0, 3, 418152.0},
      {25.0, 4, 597360.0},   {25.0, 5, 716832.0},
      // Beyond 2^31 T-states (about ten minutes) the grid goes on.
      {30.0, 18000, 2147748144.0},
      // At 50 Hz the field is 313 lines, 50.16 a second.
      {25.0, 1, 142728.0, k50HzField},    {25.0, 2, 285456.0, k50HzField},
      {25.0, 3, 428184.0, k50HzField},
      // 79 frames at 25 fps are 158.5 fields: the grid takes a third field there.
      {25.0, 78, 11132784.0, k50HzField}, {25.0, 79, 11346876.0, k50HzField},
      {25.0, 80, 11489604.0, k50HzField},
      {30.0, 1, 142728.0, k50HzField},    {30.0, 2, 214092.0, k50HzField},
      {30.0, 3, 356820.0, k50HzField},    {50.0, 1, 71364.0, k50HzField},
      {50.0, 2, 142728.0, k50HzField},    {30.0, 18000, 2147699580.0, k50HzField},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.frame_rate << " fps, frame " << c.frame << ", "
                                    << c.field.rate_hz << " Hz");
    EXPECT_DOUBLE_EQ(c.target, frameTargetTStates(c.frame, c.frame_rate, c.field));
  }
  // At 60 frames per second two frames can fall on one field.
  EXPECT_EQ(frameTargetTStates(388, 60.0, k60HzField), frameTargetTStates(389, 60.0, k60HzField));
}

// At 25 frames per second on the 50 Hz field most frames come one every two fields, the rest
// after three.
TEST(MovieStreamTest, At25FpsOnThe50HzFieldMostFramesComeEveryTwoFields) {
  int steps_of[4] = {};
  for (int64_t j = 1; j <= 1000; ++j) {
    const double step = frameTargetTStates(j, 25.0, k50HzField) -
                        frameTargetTStates(j - 1, 25.0, k50HzField);
    const auto fields = static_cast<int>(step / static_cast<double>(k50HzField.t_states));
    ASSERT_TRUE(fields == 2 || fields == 3) << "frame " << j;
    ++steps_of[fields];
  }
  EXPECT_EQ(steps_of[2], 994);
  EXPECT_EQ(steps_of[3], 6);
}

TEST(MovieStreamTest, FrameOnTheFieldOfTheFrameBeforeIsLate) {
  std::vector<uint8_t> frame_bytes(1 << 20);
  MovieStream stream;
  startMovieStream(stream, frame_bytes.data(), 1 << 20, SampleBuffer{}, 0);
  const double target = frameTargetTStates(388, 60.0, k60HzField);
  const auto near_target = static_cast<int64_t>(target) - 1000;
  stream.packer.clock = {near_target, near_target};
  ASSERT_TRUE(padToFrameTarget(stream.packer, target));
  endCommittedFrame(stream);
  EXPECT_TRUE(frameIsLate(stream, frameTargetTStates(389, 60.0, k60HzField)));
  EXPECT_FALSE(frameIsLate(stream, frameTargetTStates(390, 60.0, k60HzField)));
}

TEST(MovieStreamTest, StartSampleOfTheStartFrame) {
  EXPECT_EQ(0, startSamplePosition(0, 30.0));
  EXPECT_EQ(15714, startSamplePosition(30, 30000.0 / 1001.0));
  EXPECT_EQ(15699 * 10, startSamplePosition(250, 25.0));
}

TEST(MovieStreamTest, DropCountsAndLongestBurst) {
  const struct Case {
    const char* name;
    std::string verdicts;  // d: dropped, c: committed
    int64_t dropped;
    int64_t max_burst;
  } kCases[] = {
      {"three drops, commit, two drops, commit", "dddcddc", 5, 3},
      {"drops at the end do not count as a burst", "cdcdddd", 5, 1},
      {"no drops", "ccc", 0, 0},
  };
  std::vector<uint8_t> frame_bytes(4096);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MovieStream stream;
    startMovieStream(stream, frame_bytes.data(), 4096, SampleBuffer{}, 0);
    for (char verdict : c.verdicts) {
      if (verdict == 'd') dropFrame(stream);
      else countCommittedFrame(stream.statistics);
    }
    EXPECT_EQ(c.dropped, stream.statistics.dropped_frames);
    EXPECT_EQ(c.max_burst, stream.statistics.max_burst);
  }
}

// A small stream with a sound track and room for a few frames.
struct StreamFixture {
  std::vector<uint8_t> frame_bytes = std::vector<uint8_t>(1 << 20);
  std::vector<uint8_t> track = std::vector<uint8_t>(20000);
  MovieStream stream;
  std::vector<uint8_t> movie;  // the committed stream bytes

  explicit StreamFixture(int32_t capacity = 1 << 20) {
    for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i * 13);
    startMovieStream(stream, frame_bytes.data(), capacity, SampleBuffer{track.data(), 20000}, 0);
  }
  void keepFrameBytes() {
    movie.insert(movie.end(), frame_bytes.begin(), frame_bytes.begin() + stream.packer.write_pos);
    beginFrame(stream);
  }
  // Commits a frame without pixel changes, as the run does, writing pieces when asked to.
  void commitEmptyFrame(double frame_target) {
    beginFrame(stream);
    ASSERT_FALSE(frameIsLate(stream, frame_target));
    countCommittedFrame(stream.statistics);
    while (!padToFrameTarget(stream.packer, frame_target)) keepFrameBytes();
    endCommittedFrame(stream);
    keepFrameBytes();
  }
};

TEST(MovieStreamTest, UnchangedFrameIsPacingPageFlipAndFrameEnd) {
  StreamFixture f;
  const double target = frameTargetTStates(1, 30.0, k60HzField);
  f.commitEmptyFrame(target);
  const std::vector<std::string> items = describeItems(f.movie);
  // The flip, perhaps a sample that falls due after it, and the frame end.
  ASSERT_GE(items.size(), 3u);
  const size_t flip = items[items.size() - 2] == "flip 3f" ? items.size() - 2 : items.size() - 3;
  EXPECT_EQ("flip 3f", items[flip]);
  EXPECT_EQ("frame end", items.back());
  for (size_t i = 0; i < flip; ++i) {
    const std::string& item = items[i];
    EXPECT_TRUE(item.rfind("sample", 0) == 0 || item.rfind("delay", 0) == 0 || item == "nop" ||
                item.find("tail") != std::string::npos)
        << item;
  }
  EXPECT_EQ(0, f.stream.page);
  EXPECT_TRUE(f.stream.committed_any);
}

// Pacing lands the page flip on the frame's due time, with every sample on time, as a Z80
// running the code counts it; the time of the run matches the clock.
TEST(MovieStreamTest, PacingLandsThePageFlipOnTime) {
  StreamFixture f;
  for (int64_t j = 1; j <= 4; ++j) f.commitEmptyFrame(frameTargetTStates(j, 25.0, k60HzField));
  const std::vector<uint8_t> picture(kVramImageBytes, 0);
  const MachineRun run = runStreamOnMachine(f.movie, picture);
  ASSERT_EQ("", run.fault);
  EXPECT_EQ(f.stream.packer.clock.now, run.t_states);
  EXPECT_EQ(4, run.frame_ends);
  ASSERT_EQ(4u, run.flips.size());
  for (int64_t j = 1; j <= 4; ++j) {
    SCOPED_TRACE(j);
    const double flip_end = static_cast<double>(run.flips[j - 1].t_state) + 21;
    EXPECT_GE(flip_end, frameTargetTStates(j, 25.0, k60HzField));
    EXPECT_LE(flip_end, frameTargetTStates(j, 25.0, k60HzField) + 190);
  }
  for (size_t n = 0; n < run.samples.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(f.track[n], run.samples[n].value);
    const bool after_sample_tail = n > 0 && run.samples[n - 1].from_tail;
    if (!run.samples[n].from_tail && !after_sample_tail) {
      EXPECT_GE(run.samples[n].t_state, 228 * static_cast<int64_t>(n));
    }
    // A plain tail that pacing did not foresee can delay a sample by most of a period.
    EXPECT_LT(run.samples[n].t_state, 228 * static_cast<int64_t>(n) + 228);
  }
}

// A frame too long for the frame buffer is written in pieces; the stream is the same.
TEST(MovieStreamTest, LongPacingInPiecesGivesTheSameStream) {
  StreamFixture whole;
  StreamFixture pieces(2048);
  const double target = frameTargetTStates(1, 2.0, k60HzField);  // half a second of pacing
  whole.commitEmptyFrame(target);
  pieces.commitEmptyFrame(target);
  EXPECT_GT(whole.movie.size(), 4096u);
  EXPECT_EQ(whole.movie, pieces.movie);
}

// Past 2^31 T-states (ten minutes of movie) the clock and the sample check go on as before.
TEST(MovieStreamTest, ClockGoesOnPastTenMinutes) {
  constexpr int64_t kStart = (int64_t{1} << 31) / 228 * 228 - 228 * 20;
  StreamFixture f;
  f.stream.packer.clock = {kStart, kStart};
  const double target = static_cast<double>(kStart) + 200000.0;
  f.commitEmptyFrame(target);
  EXPECT_GT(f.stream.packer.clock.now, int64_t{1} << 31);
  EXPECT_GE(static_cast<double>(f.stream.packer.clock.now), target - 21);
  // The same stream as from time 0: only the distance to the next sample counts.
  StreamFixture from_zero;
  from_zero.commitEmptyFrame(200000.0);
  EXPECT_EQ(from_zero.movie, f.movie);
  EXPECT_EQ(from_zero.stream.packer.clock.now + kStart, f.stream.packer.clock.now);
}

TEST(MovieStreamTest, DropReturnsToTheCommitPoint) {
  StreamFixture f;
  f.commitEmptyFrame(frameTargetTStates(1, 30.0, k60HzField));
  const CommitPoint before = f.stream.commit_point;
  for (int i = 0; i < 300; ++i) emitItem(f.stream.packer, ItemKind::OutiData, 0x12);
  f.stream.encoder.bank = 6;
  dropFrame(f.stream);
  EXPECT_EQ(before.clock.now, f.stream.packer.clock.now);
  EXPECT_EQ(before.clock.deadline, f.stream.packer.clock.deadline);
  EXPECT_EQ(before.sector_pos, f.stream.packer.sector_pos);
  EXPECT_EQ(before.sample_pos, f.stream.packer.sample_pos);
  EXPECT_EQ(before.bank, f.stream.encoder.bank);
  EXPECT_EQ(0, f.stream.packer.write_pos);
  EXPECT_EQ(0, f.stream.page);
}

}  // namespace
