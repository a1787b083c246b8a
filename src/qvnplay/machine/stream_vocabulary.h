// The instructions that a movie stream may hold, told apart from everything else before the
// Z80 runs them.
//
// The stream is judged one instruction at a time: LD A,n; OUT (n),A to the PCM port, the
// VDP control port or the indirect register port; OUTI with its data byte; LD E,n;
// OUT (C),E; NOP; ADD IX,BC; EX (SP),HL; CALL 0x9580; and JP to one of the player's
// entries 0x9003, 0x9400, 0x9500 and 0x9600.
#pragma once

#include <cstddef>
#include <cstdint>

enum class StreamOp : uint8_t {
  Nop,
  LoadA,
  OutA,
  LoadE,
  OutCE,
  Outi,
  AddIxBc,
  ExSpHl,
  CallDelay,
  JumpToPlayer,
  Other,
};

struct InstructionCheck {
  StreamOp op = StreamOp::Other;
  /// Bytes of the instruction itself (OUTI's data byte not included).
  int length = 1;
  /// True when the instruction is one the stream may hold.
  bool in_vocabulary = false;
  /// True when the player can run it and go on (an OUT (0x98),A is outside the vocabulary
  /// but harmless; a HALT or a jump elsewhere is not).
  bool runnable = false;
  /// True when the file ends before the instruction's last byte.
  bool truncated = false;
  /// The port of OUT (n),A, or the target of JP and CALL.
  uint16_t operand = 0;
};

/// Looks at the instruction that starts at bytes[0], with available bytes left in the file.
InstructionCheck checkStreamInstruction(const uint8_t* bytes, size_t available);

/// The first three bytes at a position as one number, for messages (missing bytes are 0).
uint32_t firstThreeBytes(const uint8_t* bytes, size_t available);
