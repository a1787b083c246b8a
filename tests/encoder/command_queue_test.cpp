#include "encoder/command_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/stream_items.h"

namespace {

// A packer at the start of a sector, with no sample due for a long while.
struct QueueFixture {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(8192, 0);
  StreamPacker packer;
  CommandQueue queue;

  QueueFixture() {
    packer.frame_bytes = buffer.data();
    packer.capacity = static_cast<int32_t>(buffer.size());
    packer.clock = {0, 1 << 30};
  }
  std::vector<std::string> items() const {
    return describeItems(std::span(buffer.data(), static_cast<size_t>(packer.write_pos)));
  }
};

BlockCommand tileCopy(int dx) {
  BlockCommand command;
  command.sx = dx + 4;
  command.sy = 3;
  command.dx = dx;
  command.dy = 256;
  command.nx = 32;
  command.ny = 32;
  return command;
}

// A start is register 17 = 32, the 15 registers through port 0x9B, register 17 = 0x82; the
// command's end is counted from the write to register 46, by the bound of the packer's
// machine (VDP wait 1: 21 T-states a write; 0: 20).
TEST(CommandQueue, StartWritesTheRegistersAndCountsTheEndFromTheCommandByte) {
  for (const int wait : {1, 0}) {
    SCOPED_TRACE(wait);
    QueueFixture f;
    f.packer.vdp_wait = wait;
    f.queue.commands = {tileCopy(32)};
    EXPECT_EQ(1, startFreeCommands(f.queue, f.packer, 1.0e9));
    const std::vector<std::string> expected = {
        "ctl 20",      "ctl 91",      "indirect 24", "indirect 00", "indirect 03",
        "indirect 00", "indirect 20", "indirect 00", "indirect 00", "indirect 01",
        "indirect 20", "indirect 00", "indirect 20", "indirect 00", "indirect 00",
        "indirect 00", "indirect d0", "ctl 82",      "ctl 91"};
    EXPECT_EQ(expected, f.items());
    const int write = 20 + wait;
    const int64_t command_byte_end = 2 * write + 15 * write;
    EXPECT_EQ(commandStartTStates(f.packer), 4 * write + 15 * write);
    ASSERT_EQ(1u, f.queue.ends.size());
    EXPECT_EQ(command_byte_end + blockCommandTStates(tileCopy(32), wait), f.queue.ends[0]);
    EXPECT_FALSE(commandEnded(f.queue, 0, f.queue.ends[0] - 1));
    EXPECT_TRUE(commandEnded(f.queue, 0, f.queue.ends[0]));
  }
}

// The next command waits for the one before to end, and none starts too late to end its
// start by the latest time given.
TEST(CommandQueue, CommandsStartOneAfterAnother) {
  QueueFixture f;
  f.queue.commands = {tileCopy(0), tileCopy(32), tileCopy(64)};
  EXPECT_EQ(1, startFreeCommands(f.queue, f.packer, 1.0e9));
  EXPECT_EQ(0, startFreeCommands(f.queue, f.packer, 1.0e9));
  f.packer.clock.now = f.queue.ends[0];
  const double latest = static_cast<double>(f.packer.clock.now + commandStartTStates(f.packer));
  EXPECT_EQ(0, startFreeCommands(f.queue, f.packer, latest - 1));
  EXPECT_EQ(1, f.queue.started);
  EXPECT_EQ(1, startFreeCommands(f.queue, f.packer, latest));
  EXPECT_EQ(2, f.queue.started);
  EXPECT_EQ(f.queue.ends[1], lastCommandEnd(f.queue));
  EXPECT_FALSE(commandEnded(f.queue, 2, INT64_MAX));
}

}  // namespace
