// The block commands of a frame as the stream starts them: one after another, each once the
// one before has surely ended, between the runs of the Z80's own writes.
//
// A command start is 19 VDP writes: register 17 = 32 (auto-increment from register 32) by two
// control writes, the 15 registers 32 to 46 through port 0x9B (the write to 46 starts the
// engine), and register 17 = 0x82 again, so that port 0x9B reaches register 2 for the page
// flip whatever comes next. The engine's time, by the bound that qvnplay judges by too, runs
// from the end of the write to register 46.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/stream_packer.h"
#include "vdp/block_command.h"

struct CommandQueue {
  /// The frame's commands in the order they start.
  std::vector<BlockCommand> commands;
  /// Per command started: the T-state by which it has surely ended.
  std::vector<int64_t> ends;
  /// Commands started so far.
  int started = 0;
};

/// Empties the queue for a frame.
void clearCommandQueue(CommandQueue& queue);

/// T-states that a command start takes on the packer's machine.
int commandStartTStates(const StreamPacker& packer);

/// True when command index (started or not) has surely ended at time now.
inline bool commandEnded(const CommandQueue& queue, int index, int64_t now) {
  return index < queue.started && queue.ends[index] <= now;
}

/// The end of the last command started; 0 when none has been.
int64_t lastCommandEnd(const CommandQueue& queue);

/// Starts the next commands while the one before has ended and the start still ends by
/// latest (T-states). Returns how many it started.
int startFreeCommands(CommandQueue& queue, StreamPacker& packer, double latest);
