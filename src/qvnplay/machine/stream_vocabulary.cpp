/*
 * Classifies the instruction at a stream position without running it. checkStreamInstruction
 * copies up to three bytes into a zero-padded buffer, checkWhole matches them against the allowed
 * forms, and the length found is then compared with the bytes that are left. No state is kept
 * between calls.
 */
#include "qvnplay/machine/stream_vocabulary.h"

#include "qvnplay/machine/player_contract.h"

namespace {

constexpr uint8_t kOpNop = 0x00;
constexpr uint8_t kOpLoadA = 0x3E;
constexpr uint8_t kOpOutA = 0xD3;
constexpr uint8_t kOpLoadE = 0x1E;
constexpr uint8_t kOpExSpHl = 0xE3;
constexpr uint8_t kOpCall = 0xCD;
constexpr uint8_t kOpJump = 0xC3;
constexpr uint8_t kPrefixEd = 0xED;
constexpr uint8_t kPrefixDd = 0xDD;
constexpr uint8_t kEdOutCE = 0x59;
constexpr uint8_t kEdOuti = 0xA3;
constexpr uint8_t kDdAddIxBc = 0x09;

InstructionCheck known(StreamOp op, int length, uint16_t operand = 0) {
  InstructionCheck check;
  check.op = op;
  check.length = length;
  check.in_vocabulary = true;
  check.runnable = true;
  check.operand = operand;
  return check;
}

// Leaves op at Other and both flags false; only the length is filled in.
InstructionCheck other(int length) {
  InstructionCheck check;
  check.length = length;
  return check;
}

bool isPlayerEntry(uint16_t target) {
  return target == kMovieEndRoutine || target == kPlainTailRoutine ||
         target == kSampleTailRoutine || target == kFrameEndRoutine;
}

/// OUT (n),A to the data port is outside the vocabulary (the stream writes data through C);
/// to a port that the stream may not use at all it is a port breach, which the player finds
/// when the write happens.
InstructionCheck checkOutA(uint8_t port) {
  // Only in_vocabulary is withdrawn for the data port: the check stays runnable and carries the
  // port as its operand.
  InstructionCheck check = known(StreamOp::OutA, 2, port);
  check.in_vocabulary = port != kVramDataPort;
  return check;
}

InstructionCheck checkWhole(const uint8_t* b) {
  // Low byte first, as the Z80 stores addresses: CD 80 95 gives 0x9580.
  const uint16_t word = static_cast<uint16_t>(b[1] | (b[2] << 8));
  switch (b[0]) {
    case kOpNop: return known(StreamOp::Nop, 1);
    case kOpLoadA: return known(StreamOp::LoadA, 2);
    case kOpOutA: return checkOutA(b[1]);
    case kOpLoadE: return known(StreamOp::LoadE, 2);
    case kOpExSpHl: return known(StreamOp::ExSpHl, 1);
    case kOpCall:
      return word == kDelayRoutine ? known(StreamOp::CallDelay, 3, word) : other(3);
    case kOpJump:
      return isPlayerEntry(word) ? known(StreamOp::JumpToPlayer, 3, word) : other(3);
    case kPrefixEd:
      if (b[1] == kEdOutCE) return known(StreamOp::OutCE, 2);
      if (b[1] == kEdOuti) return known(StreamOp::Outi, 2);
      return other(2);
    case kPrefixDd:
      return b[1] == kDdAddIxBc ? known(StreamOp::AddIxBc, 2) : other(2);
    default:
      return other(1);
  }
}

// Opcodes not listed count as one byte, so they are never marked truncated while a byte is left.
int lengthOf(uint8_t first) {
  switch (first) {
    case kOpLoadA:
    case kOpOutA:
    case kOpLoadE:
    case kPrefixEd:
    case kPrefixDd:
      return 2;
    case kOpCall:
    case kOpJump:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

InstructionCheck checkStreamInstruction(const uint8_t* bytes, size_t available) {
  // The zero padding lets checkWhole read b[1] and b[2] even at the end of the file.
  uint8_t b[3] = {0, 0, 0};
  for (size_t i = 0; i < 3 && i < available; ++i) b[i] = bytes[i];
  if (available == 0) {
    InstructionCheck check;
    check.truncated = true;
    return check;
  }
  InstructionCheck check = checkWhole(b);
  const int needed = check.op == StreamOp::Other ? lengthOf(b[0]) : check.length;
  // The other fields stay as they were: a lone 0x3E comes back as LoadA, in the vocabulary and
  // truncated at once, so a caller must look at truncated too.
  if (static_cast<size_t>(needed) > available) check.truncated = true;
  return check;
}

uint32_t firstThreeBytes(const uint8_t* bytes, size_t available) {
  uint32_t value = 0;
  // The first byte ends up highest: CD 80 with two bytes available gives 0xCD8000.
  for (size_t i = 0; i < 3; ++i) value = (value << 8) | (i < available ? bytes[i] : 0);
  return value;
}
