// The V9958 video chip as far as a movie stream drives it.
//
// The VRAM address is two parts, as in the chip: register 14 holds bits 16-14 and a 14-bit
// counter the rest. The control port takes two bytes: the first is latched, the second says
// what to do with it (bit 7 set: write the latched value into the register it names; else
// set the counter's bits 13-8, with the latched byte as bits 7-0). Every data port write
// stores a byte at the address and steps the counter; when the counter wraps at a 16 KiB
// boundary, register 14 steps with it, which is how one run of writes crosses banks.
//
// Registers 32 to 46 hold a block command for the chip's command engine, written through
// either port; the write to register 46 starts it. The chip runs the command beside the Z80;
// here the model only notes that one was started, and the player runs it and keeps its time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vdp/block_command.h"

constexpr int kVramBytes = 0x20000;  // 128 KiB
constexpr int kVdpRegisterCount = 64;
constexpr uint32_t kPage1Base = 0x10000;

struct Vdp {
  std::array<uint8_t, kVramBytes> vram;
  std::array<uint8_t, kVdpRegisterCount> registers;
  /// Bits 13-0 of the VRAM address.
  uint16_t address_counter = 0;
  /// The first byte of a control port pair, while the second is awaited.
  uint8_t latch = 0;
  bool latch_full = false;
  /// Set when register 46 is written: a block command has started. Its taker clears it.
  bool command_started = false;
};

/// What a port write returns when it has written no register.
constexpr int kNoRegisterWritten = -1;
constexpr int kPageRegister = 2;
constexpr int kIndirectRegister = 17;

/// The state in which the player starts the stream: page 0 holds the first picture, all
/// other VRAM is zero, page 0 is shown, port 0x9B reaches register 2, and register 25 is
/// set for the screen mode (YJK on for screen 12).
void resetVdp(Vdp& vdp, std::span<const uint8_t> first_picture, bool screen12);

/// One byte to the control port (0x99); returns the register that it wrote, if any.
int writeVdpControl(Vdp& vdp, uint8_t value);

/// One byte to the data port (0x98); returns the 17-bit VRAM address written.
uint32_t writeVdpData(Vdp& vdp, uint8_t value);

/// One byte to the indirect register port (0x9B): into the register that register 17
/// names, which then steps unless its bit 7 (auto-increment off) is set. Returns the register
/// written: none when register 17 names itself, which the chip does not write that way.
int writeVdpIndirect(Vdp& vdp, uint8_t value);

/// Registers 32 to 46, the block command that they hold.
CommandRegisters commandRegisters(const Vdp& vdp);

/// The VRAM address of the page being shown: register 2's bit 5 picks page 1.
uint32_t shownPageBase(const Vdp& vdp);

/// The full 17-bit address that the next data write goes to.
uint32_t vramAddress(const Vdp& vdp);

/// True when register 25 selects the YJK colours of screen 12, false for screen 8.
bool showsYjk(const Vdp& vdp);
