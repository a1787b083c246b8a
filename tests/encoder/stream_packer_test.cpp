#include "encoder/stream_packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests may append only the first bytes of this item, by giving a shorter length.
constexpr ItemBytes kVdpWrite00 = {0x3E, 0x00, 0xD3, 0x99};  // LD A,00h; OUT (99h),A

// A packer over a small buffer and a short track, set to a chosen point in a sector.
struct PackerFixture {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096, 0xEE);
  std::vector<uint8_t> track = {0x11, 0x22, 0x33};
  StreamPacker packer;

  // The packer points into this fixture's own vectors, so the fixture must stay in place and the
  // vectors must not grow while it is used.
  PackerFixture(int sector_pos, int64_t now, int64_t deadline) {
    packer.frame_bytes = buffer.data();
    packer.capacity = static_cast<int32_t>(buffer.size());
    packer.samples = track.data();
    packer.sample_count = static_cast<int64_t>(track.size());
    packer.sector_pos = sector_pos;
    packer.clock = {now, deadline};
  }
  std::vector<uint8_t> written() const {
    return {buffer.begin(), buffer.begin() + packer.write_pos};
  }
};

// An item must end at offset 508 or before. At 505 four bytes would reach 509, so three NOPs and a
// tail go first and the clock ends at 1000 + 15 + 167 = 1182. The item's own time is not in
// now_after, as appendItem leaves that to its caller. An item that ends exactly at 508 brings no
// tail yet; the next item does.
TEST(StreamPackerTest, ItemsAtTheSectorEnd) {
  const struct Case {
    const char* name;
    int sector_pos;
    int length;
    std::vector<uint8_t> expected;
    int sector_pos_after;
    int64_t now_after;
  } kCases[] = {
      {"504 + 4 fits exactly", 504, 4, {0x3E, 0x00, 0xD3, 0x99}, 508, 1000},
      {"508 + 1 closes with no fill", 508, 1,
       {0x00, 0xC3, 0x00, 0x94,  // NOP; JP 9400h   plain tail
        0x3E},
       1, 1000 + 167},
      {"505 + 4: three NOPs, the tail, the item", 505, 4,
       {0x00, 0x00, 0x00,        // fill
        0x00, 0xC3, 0x00, 0x94,  // NOP; JP 9400h
        0x3E, 0x00, 0xD3, 0x99},
       4, 1000 + 15 + 167},
      {"507 + 1 fits", 507, 1, {0x3E}, 508, 1000},
      {"507 + 2 does not", 507, 2, {0x00, 0x00, 0xC3, 0x00, 0x94, 0x3E, 0x00}, 2, 1000 + 5 + 167},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PackerFixture f(c.sector_pos, 1000, 2000);  // the next sample is far: plain tails
    appendItem(f.packer, kVdpWrite00, c.length);
    EXPECT_EQ(c.expected, f.written());
    EXPECT_EQ(c.sector_pos_after, f.packer.sector_pos);
    EXPECT_EQ(c.now_after, f.packer.clock.now);
    EXPECT_EQ(0, f.packer.sample_pos);
  }
}

// The two fill NOPs take 10 T-states and a plain tail 167. With a gap of 177 the plain tail ends
// just as the sample falls due; with 176 it would end one T-state late, so the tail carries the
// sample.
TEST(StreamPackerTest, TailChoiceByTheTimeToTheNextSample) {
  const struct Case {
    const char* name;
    int64_t gap;
    bool sample_tail;
  } kCases[] = {
      {"gap 177: plain tail", 177, false},
      {"gap 176: sample tail", 176, true},
      {"overdue: sample tail", -40, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PackerFixture f(506, 5000, 5000 + c.gap);
    appendItem(f.packer, kVdpWrite00, 4);
    const std::vector<uint8_t> plain = {0x00, 0x00, 0x00, 0xC3, 0x00, 0x94, 0x3E, 0x00, 0xD3, 0x99};
    const std::vector<uint8_t> with_sample = {0x00, 0x00,              // fill
                                              0xC3, 0x00, 0x95, 0x11,  // JP 9500h; sample
                                              0x3E, 0x00, 0xD3, 0x99};
    EXPECT_EQ(c.sample_tail ? with_sample : plain, f.written());
    EXPECT_EQ(c.sample_tail ? 1 : 0, f.packer.sample_pos);
    // The deadline moves on from the old deadline, not from the clock, so a late sample does not
    // delay those after it: the overdue case goes from 4960 to 5188.
    EXPECT_EQ(5000 + c.gap + (c.sample_tail ? 228 : 0), f.packer.clock.deadline);
    EXPECT_EQ(5000 + 10 + (c.sample_tail ? 182 : 167), f.packer.clock.now);
  }
}

// The tail written ahead of the instruction takes the first sample, so the instruction must carry
// the second. Were its value fetched before the tail, 11h would go out after 22h or twice.
TEST(StreamPackerTest, SampleThatClosesTheSectorSwapsWithTheSampleTail) {
  PackerFixture f(505, 3000, 3000);
  emitSample(f.packer);
  const std::vector<uint8_t> expected = {
      0x00, 0x00, 0x00,        // fill
      0xC3, 0x00, 0x95, 0x11,  // JP 9500h with the first sample
      0x3E, 0x22, 0xD3, 0xA4,  // LD A,22h; OUT (A4h),A   the second
  };
  EXPECT_EQ(expected, f.written());
  EXPECT_EQ(2, f.packer.sample_pos);
  EXPECT_EQ(3000 + 456, f.packer.clock.deadline);
  EXPECT_EQ(3000 + 15 + 182 + 20, f.packer.clock.now);
  EXPECT_EQ(4, f.packer.sector_pos);
}

TEST(StreamPackerTest, SampleThatClosesTheSectorWithPlainTailKeepsItsSample) {
  // The fill and a plain tail end at 3000 + 15 + 167 = 3182, before the deadline of 3200, so the
  // tail takes no sample.
  PackerFixture f(505, 3000, 3200);
  emitSample(f.packer);
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x00, 0xC3, 0x00, 0x94,
                                         0x3E, 0x11, 0xD3, 0xA4};
  EXPECT_EQ(expected, f.written());
  EXPECT_EQ(1, f.packer.sample_pos);
  EXPECT_EQ(3200 + 228, f.packer.clock.deadline);
}

TEST(StreamPackerTest, SampleCheckFiresWhenTheOutWouldStartOnTime) {
  const struct Case {
    int64_t now;
    bool fires;
  } kCases[] = {{219, false}, {220, true}, {300, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.now);
    PackerFixture f(0, c.now, 228);
    emitSampleIfDue(f.packer);
    EXPECT_EQ(c.fires ? 4 : 0, f.packer.write_pos);
    EXPECT_EQ(c.fires ? c.now + 20 : c.now, f.packer.clock.now);
  }
}

TEST(StreamPackerTest, StreamStartsWithASample) {
  PackerFixture f(0, 0, 0);
  emitItem(f.packer, ItemKind::VdpControlWrite, 0x12);
  const std::vector<uint8_t> expected = {
      0x3E, 0x11, 0xD3, 0xA4,  // LD A,11h; OUT (A4h),A   first sample
      0x3E, 0x12, 0xD3, 0x99,  // LD A,12h; OUT (99h),A
  };
  EXPECT_EQ(expected, f.written());
  // The due sample goes first and takes 20 T-states, then the control write takes 21.
  EXPECT_EQ(41, f.packer.clock.now);
  EXPECT_EQ(228, f.packer.clock.deadline);
}

TEST(StreamPackerTest, SamplesOutsideTheTrackAreSilence) {
  PackerFixture f(0, 0, 0);
  // Six samples from position -1 cover one before the track, its three bytes and two after it.
  // Silence is 80h, the middle of the unsigned 8-bit range.
  f.packer.sample_pos = -1;
  for (int i = 0; i < 6; ++i) emitSample(f.packer);
  const std::vector<uint8_t> expected = {
      0x3E, 0x80, 0xD3, 0xA4,  // before the track
      0x3E, 0x11, 0xD3, 0xA4, 0x3E, 0x22, 0xD3, 0xA4, 0x3E, 0x33, 0xD3, 0xA4,
      0x3E, 0x80, 0xD3, 0xA4, 0x3E, 0x80, 0xD3, 0xA4,  // after it
  };
  EXPECT_EQ(expected, f.written());
}

}  // namespace

// An item that writes a VDP port costs the machine's VDP wait on top of its Z80 time: the
// common one wait state gives the vocabulary's costs, an MSX-ENGINE of subtype A or B one
// more, a machine without one one less. Other items cost the same everywhere.
TEST(StreamPackerTest, ItemsThatWriteAVdpPortCostTheMachinesWait) {
  struct Case {
    ItemKind kind;
    int t_states_without_wait;
    bool writes_vdp;
  } const kCases[] = {
      {ItemKind::VdpControlWrite, 20, true}, {ItemKind::OutiData, 18, true},
      {ItemKind::WriteE, 14, true},          {ItemKind::PageFlip, 20, true},
      {ItemKind::LoadE, 8, false},           {ItemKind::Nop, 5, false},
      {ItemKind::Delay40, 40, false},
  };
  for (const int wait : {0, 1, 2}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::to_string(wait) + " " + std::to_string(static_cast<int>(c.kind)));
      PackerFixture f(0, 1000, 1000000);
      f.packer.vdp_wait = wait;
      emitItem(f.packer, c.kind, 0x12);
      EXPECT_EQ(f.packer.clock.now, 1000 + c.t_states_without_wait + (c.writes_vdp ? wait : 0));
      EXPECT_EQ(itemTStates(itemForm(c.kind), kVdpWait), itemForm(c.kind).t_states);
    }
  }
}
