#include "encoder/frame_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoder/stream_items.h"
#include "encoder/stream_machine.h"

namespace {

using Items = std::vector<std::string>;

// Two picture buffers (with their zero spare bytes) and a packer over a frame buffer.
struct EncoderFixture {
  std::vector<uint8_t> hidden = std::vector<uint8_t>(kPictureBufferBytes, 0);
  std::vector<uint8_t> next = std::vector<uint8_t>(kPictureBufferBytes, 0);
  std::vector<uint8_t> frame_bytes = std::vector<uint8_t>(1 << 22, 0xEE);
  std::vector<uint8_t> track;
  StreamPacker packer;
  FrameEncoder encoder;

  EncoderFixture() {
    for (int i = 0; i < 100000; ++i) track.push_back(static_cast<uint8_t>(i * 7 + 3));
    packer.frame_bytes = frame_bytes.data();
    packer.capacity = static_cast<int32_t>(frame_bytes.size());
    packer.samples = track.data();
    packer.sample_count = static_cast<int64_t>(track.size());
  }
  // No sample falls due while the frame is encoded, so that the items stand alone.
  void holdSamplesBack() { packer.clock = {0, 1 << 30}; }
  void encode(int page, double frame_target = 1e12) {
    encodeFrame(encoder, packer, PictureBuffer(hidden.data(), kPictureBufferBytes),
                PictureBuffer(next.data(), kPictureBufferBytes), page, frame_target);
  }
  std::vector<uint8_t> written() const {
    return {frame_bytes.begin(), frame_bytes.begin() + packer.write_pos};
  }
  Items items() const { return describeItems(written()); }
};

TEST(FrameEncoderTest, IdenticalPicturesGiveNoCode) {
  EncoderFixture f;
  for (int i = 0; i < kVramImageBytes; ++i) f.hidden[i] = f.next[i] = static_cast<uint8_t>(i);
  f.encode(1);
  EXPECT_EQ(0, f.packer.write_pos);
  EXPECT_EQ(0, f.packer.clock.now);
  EXPECT_EQ(kNoBank, f.encoder.bank);
}

TEST(FrameEncoderTest, FirstFrameOfAMovie) {
  EncoderFixture f;
  f.next[0] = 0x55;
  f.encode(1);
  const std::vector<uint8_t> kExpected = {
      0x3E, 0x03, 0xD3, 0xA4,  // LD A,03h; OUT (A4h),A   first sample
      0x3E, 0x00, 0xD3, 0x99,  // LD A,00h; OUT (99h),A   address bits 7-0
      0x3E, 0x40, 0xD3, 0x99,  // LD A,40h; OUT (99h),A   bits 13-8, write
      0x3E, 0x04, 0xD3, 0x99,  // LD A,04h; OUT (99h),A   register 14: page 1, bank 0
      0x3E, 0x8E, 0xD3, 0x99,  // LD A,8Eh; OUT (99h),A
      0xED, 0xA3, 0x55,        // OUTI with 55h
  };
  EXPECT_EQ(kExpected, f.written());
  EXPECT_EQ(123, f.packer.clock.now);
  EXPECT_EQ(228, f.packer.clock.deadline);
  EXPECT_EQ(4, f.encoder.bank);
}

TEST(FrameEncoderTest, ByteRules) {
  const uint8_t v = 0x21, w = 0x42;
  const struct Case {
    const char* name;
    int start;                     // first changed position
    std::vector<uint8_t> values;   // new values from start on (changed unless equal to hidden 0)
    Items expected;                // after the address setting
  } kCases[] = {
      {"next byte differs: OUTI", 0x123, {v}, {"outi 21"}},
      {"changes at p and p+3: one run of four", 0x123, {v, 0, 0, w},
       {"outi 21", "lde 00", "oute", "oute", "outi 42"}},
      {"changes at p and p+4: two runs", 0x123, {v, 0, 0, 0, w},
       {"outi 21", "ctl 27", "ctl 41", "outi 42"}},
      {"E reused after an item that is no OUTI", 0x123, {v, v, v}, {"lde 21", "oute", "oute", "oute"}},
      {"alternating values after E holds v", 0x123, {v, v, w, v, w},
       {"lde 21", "oute", "oute", "outi 42", "outi 21", "outi 42"}},
      {"E after OUTI, more to write: NOP between", 0x123, {v, v, w, v, v},
       {"lde 21", "oute", "oute", "outi 42", "nop", "oute", "oute"}},
      {"E after OUTI, run ends next: OUTI", 0x123, {v, v, w, v},
       {"lde 21", "oute", "oute", "outi 42", "outi 21"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EncoderFixture f;
    f.holdSamplesBack();
    for (size_t i = 0; i < c.values.size(); ++i) f.next[c.start + i] = c.values[i];
    f.encode(0);
    Items expected = {"ctl 23", "ctl 41", "ctl 00", "ctl 8e"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, f.items());
  }
}

TEST(FrameEncoderTest, EqualNextValueWithoutChangeStillLoadsE) {
  EncoderFixture f;
  f.holdSamplesBack();
  f.hidden.assign(f.hidden.size(), 0x21);
  f.hidden[kVramImageBytes] = f.hidden[kVramImageBytes + 1] = 0;  // the spare bytes stay zero
  f.hidden[kVramImageBytes + 2] = f.hidden[kVramImageBytes + 3] = 0;
  f.next = f.hidden;
  f.hidden[0x200] = 0x00;  // only 0x200 changes; its new value equals the next byte's
  f.encode(0);
  EXPECT_EQ((Items{"ctl 00", "ctl 42", "ctl 00", "ctl 8e", "lde 21", "oute"}), f.items());
}

TEST(FrameEncoderTest, RunsAddressesAndRegister14) {
  EncoderFixture f;
  f.holdSamplesBack();
  // Two runs four apart, a run across 0x4000, a later run in the same bank, the last byte.
  for (int p : {0x10, 0x14, 0x3FFF, 0x4000, 0x4100, kVramImageBytes - 1}) f.next[p] = 0x77;
  f.next[0x3FFF] = 0x66;
  f.encode(0);
  const Items expected = {
      "ctl 10", "ctl 40", "ctl 00", "ctl 8e", "outi 77",  // bank 0 written once
      "ctl 14", "ctl 40", "outi 77",                       // same bank: address only
      "ctl ff", "ctl 7f", "outi 66", "outi 77",            // crosses 0x4000 into bank 1
      "ctl 00", "ctl 41", "outi 77",                       // bank 1 known: no register 14
      "ctl ff", "ctl 53", "ctl 03", "ctl 8e", "outi 77",  // the last byte, bank 3
  };
  EXPECT_EQ(expected, f.items());
  EXPECT_EQ(3, f.encoder.bank);
}

TEST(FrameEncoderTest, Register14KeptFromAnEarlierFrame) {
  const struct Case {
    const char* name;
    uint8_t bank_before;
    Items expected;
  } kCases[] = {
      {"same bank as the last write", 4, {"ctl 10", "ctl 40", "outi 77"}},
      {"other page", 0, {"ctl 10", "ctl 40", "ctl 04", "ctl 8e", "outi 77"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EncoderFixture f;
    f.holdSamplesBack();
    f.encoder.bank = c.bank_before;
    f.next[0x10] = 0x77;
    f.encode(1);
    EXPECT_EQ(c.expected, f.items());
    EXPECT_EQ(4, f.encoder.bank);
  }
}

TEST(FrameEncoderTest, LongRunOfOneValue) {
  EncoderFixture f;
  for (int p = 1000; p < 1100; ++p) f.next[p] = 0x99;
  f.encode(0);
  Items pixels;
  for (const std::string& item : f.items())
    if (item.rfind("sample", 0) != 0 && item.find("tail") == std::string::npos) pixels.push_back(item);
  Items expected = {"ctl e8", "ctl 43", "ctl 00", "ctl 8e", "lde 99"};
  expected.insert(expected.end(), 100, "oute");
  EXPECT_EQ(expected, pixels);
}

TEST(FrameEncoderTest, TimeRunsOutOnlyBetweenRuns) {
  EncoderFixture f;
  f.holdSamplesBack();
  for (int p = 0; p < 5; ++p) f.next[p] = static_cast<uint8_t>(p + 1);
  f.next[100] = 9;
  f.encode(0, 50.0);  // passed in the first run's address setting
  EXPECT_EQ((Items{"ctl 00", "ctl 40", "ctl 00", "ctl 8e", "outi 01", "outi 02", "outi 03",
                   "outi 04", "outi 05"}),
            f.items());
}

// Pictures made from a seed: stretches of changed bytes, runs of one value, unchanged gaps.
void fillPictures(EncoderFixture& f, uint32_t seed, int change_percent) {
  uint32_t state = seed;
  const auto random = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < kVramImageBytes; ++i) f.hidden[i] = f.next[i] = static_cast<uint8_t>(random());
  int p = 0;
  while (p < kVramImageBytes) {
    const int length = 1 + static_cast<int>(random() % 40);
    const bool change = static_cast<int>(random() % 100) < change_percent;
    const bool one_value = random() % 3 == 0;
    const uint8_t value = static_cast<uint8_t>(random());
    for (int i = p; i < p + length && i < kVramImageBytes; ++i)
      if (change) f.next[i] = one_value ? value : static_cast<uint8_t>(random());
    p += length;
  }
}

// The code of a frame, run on a Z80 with the VDP, draws the new picture into the hidden page,
// takes exactly the time that the clock counted, and sends every sample on time.
TEST(FrameEncoderTest, CodeDrawsTheNewPictureOnTime) {
  const struct Case {
    uint32_t seed;
    int change_percent;
    int page;
  } kCases[] = {{1, 5, 1}, {2, 40, 0}, {3, 100, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seed);
    EncoderFixture f;
    fillPictures(f, c.seed, c.change_percent);
    f.encode(c.page);
    const std::vector<uint8_t> stream = f.written();
    const std::span<const uint8_t> hidden(f.hidden.data(), kVramImageBytes);
    const MachineRun run = c.page == 1 ? runStreamOnMachine(stream, {}, hidden)
                                       : runStreamOnMachine(stream, hidden);
    ASSERT_EQ("", run.fault);
    EXPECT_EQ(f.packer.clock.now, run.t_states);
    const auto drawn = run.vram.begin() + c.page * 0x10000;
    EXPECT_TRUE(std::equal(drawn, drawn + kVramImageBytes, f.next.begin()));
    ASSERT_EQ(static_cast<size_t>(f.packer.sample_pos), run.samples.size());
    for (size_t n = 0; n < run.samples.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(f.track[n], run.samples[n].value);
      // A sample tail plays the due sample and passes the next one to the instruction right
      // after it, which may come a little early; every other sample starts on time.
      const bool after_sample_tail = n > 0 && run.samples[n - 1].from_tail;
      if (!run.samples[n].from_tail && !after_sample_tail) {
        EXPECT_GE(run.samples[n].t_state, 228 * int64_t(n));
      }
      EXPECT_LE(run.samples[n].t_state, 228 * int64_t(n) + 48);
    }
  }
}

// The walk over unchanged bytes goes a word at a time: a change anywhere in a word, or in the
// bytes after the last whole word, starts its run at its own address.
TEST(FrameEncoderTest, AChangeAnywhereInAWordStartsItsRunThere) {
  for (const int p : {0, 1, 6, 7, 8, 9, 15, 16, 255, 256, 16383, 16384, 54263, 54264, 54270,
                      54271}) {
    SCOPED_TRACE(p);
    EncoderFixture f;
    f.holdSamplesBack();
    f.next[p] = 0x5A;
    f.encode(0);
    const Items items = f.items();
    ASSERT_GE(items.size(), 3u);
    char low[8];
    char high[8];
    std::snprintf(low, sizeof low, "ctl %02x", p & 0xFF);
    std::snprintf(high, sizeof high, "ctl %02x", ((p >> 8) & 0x3F) | 0x40);
    EXPECT_EQ(low, items[0]);
    EXPECT_EQ(high, items[1]);
    EXPECT_EQ("outi 5a", items.back());
  }
}

// Giving up once the clock has passed the frame's target changes nothing that can reach the
// movie: the verdict is that of the whole encoding, and a frame in time gets the same code,
// clock, sample position and register 14 record.
TEST(FrameEncoderTest, GivingUpWhenLateKeepsTheVerdictAndTheCodeOfFramesInTime) {
  const struct Case {
    uint32_t seed;
    int change_percent;
    double frame_target;
  } kCases[] = {
      {1, 5, 1e12},     {2, 40, 1e12},     {3, 100, 1e12},   {4, 5, 119471.0},
      {5, 40, 119471.0}, {6, 100, 119471.0}, {7, 100, 2000.0}, {8, 2, 30000.0},
      {9, 20, 60000.0},  {10, 60, 240000.0},
  };
  int late_frames = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seed);
    EncoderFixture whole;
    fillPictures(whole, c.seed, c.change_percent);
    EncoderFixture hasty;
    hasty.hidden = whole.hidden;
    hasty.next = whole.next;
    whole.encode(c.seed % 2, c.frame_target);
    const bool in_time = encodeFrameUnlessLate(
        hasty.encoder, hasty.packer, PictureBuffer(hasty.hidden.data(), kPictureBufferBytes),
        PictureBuffer(hasty.next.data(), kPictureBufferBytes), c.seed % 2, c.frame_target);
    EXPECT_EQ(static_cast<double>(whole.packer.clock.now) <= c.frame_target, in_time);
    if (!in_time) {
      ++late_frames;
      EXPECT_LE(hasty.packer.write_pos, whole.packer.write_pos);
      continue;
    }
    EXPECT_EQ(whole.written(), hasty.written());
    EXPECT_EQ(whole.packer.clock.now, hasty.packer.clock.now);
    EXPECT_EQ(whole.packer.clock.deadline, hasty.packer.clock.deadline);
    EXPECT_EQ(whole.packer.sample_pos, hasty.packer.sample_pos);
    EXPECT_EQ(whole.packer.sector_pos, hasty.packer.sector_pos);
    EXPECT_EQ(whole.encoder.bank, hasty.encoder.bank);
  }
  // Both verdicts were tried.
  EXPECT_GT(late_frames, 0);
  EXPECT_LT(late_frames, static_cast<int>(std::size(kCases)));
}

}  // namespace
