#include "encoder/command_queue.h"

namespace {

constexpr int kIndirectRegister = 17;
// Register 17 as the player leaves it: port 0x9B reaches register 2, no auto-increment.
constexpr uint8_t kIndirectToPageRegister = 0x82;
// Register 17's value, register 17's number; then the 15 command registers; then register
// 17 set back.
constexpr int kControlWritesPerStart = 4;

void emitCommandStart(StreamPacker& packer, const BlockCommand& command) {
  emitRegisterWrite(packer, kIndirectRegister, kFirstCommandRegister);
  for (const uint8_t value : commandRegisterValues(command))
    emitItem(packer, ItemKind::IndirectWrite, value);
}

}  // namespace

void clearCommandQueue(CommandQueue& queue) {
  queue.commands.clear();
  queue.ends.clear();
  queue.started = 0;
}

int commandStartTStates(const StreamPacker& packer) {
  return kControlWritesPerStart * itemTStates(packer, itemForm(ItemKind::VdpControlWrite)) +
         kCommandRegisterCount * itemTStates(packer, itemForm(ItemKind::IndirectWrite));
}

int64_t lastCommandEnd(const CommandQueue& queue) {
  return queue.started == 0 ? 0 : queue.ends[queue.started - 1];
}

int startFreeCommands(CommandQueue& queue, StreamPacker& packer, double latest) {
  const int count = static_cast<int>(queue.commands.size());
  const int64_t start_time = commandStartTStates(packer);
  int begun = 0;
  while (queue.started < count && lastCommandEnd(queue) <= packer.clock.now &&
         static_cast<double>(packer.clock.now + start_time) <= latest) {
    const BlockCommand& command = queue.commands[queue.started];
    emitCommandStart(packer, command);
    // The engine runs from the end of the write to register 46; register 17 is set back
    // while it runs.
    queue.ends.push_back(packer.clock.now + blockCommandTStates(command, packer.vdp_wait));
    ++queue.started;
    ++begun;
    emitRegisterWrite(packer, kIndirectRegister, kIndirectToPageRegister);
  }
  return begun;
}
