/*
 * Applies bytes written to the video chip's ports to the caller's Vdp, which holds the VRAM, the
 * registers and the half-finished control pair. Control and indirect writes meet in one register
 * helper, so bank masking and command detection work alike for both. Data writes take their
 * address from register 14 and the counter, then step both for the next byte. resetVdp must run
 * first, since the arrays have no initial values.
 */
#include "qvnplay/machine/v9958.h"

#include <algorithm>

#include "qvnplay/machine/player_contract.h"

namespace {

constexpr int kBankRegister = 14;
constexpr int kModeRegister25 = 25;
constexpr uint8_t kYjkOn = 0x08;
constexpr uint8_t kRegisterWriteFlag = 0x80;
constexpr uint8_t kWriteSetupFlag = 0x40;
constexpr uint8_t kIndirectNoStep = 0x80;
constexpr uint16_t kCounterMask = 0x3FFF;
constexpr uint8_t kBankMask = 0x07;

/// The counter steps after every access; at a 16 KiB boundary register 14 steps with it.
void stepAddress(Vdp& vdp) {
  vdp.address_counter = (vdp.address_counter + 1) & kCounterMask;
  if (vdp.address_counter == 0)
    vdp.registers[kBankRegister] = (vdp.registers[kBankRegister] + 1) & kBankMask;
}

// Callers mask number to 0-63, so it stays inside the array.
int writeRegister(Vdp& vdp, int number, uint8_t value) {
  vdp.registers[number] = number == kBankRegister ? value & kBankMask : value;
  if (number == kCommandByteRegister) vdp.command_started = true;
  return number;
}

}  // namespace

void resetVdp(Vdp& vdp, std::span<const uint8_t> first_picture, bool screen12) {
  vdp.vram.fill(0);
  // A longer picture is cut at kPictureBytes; a shorter one leaves the zeros filled in above.
  std::copy_n(first_picture.begin(), std::min<size_t>(first_picture.size(), kPictureBytes),
              vdp.vram.begin());
  vdp.registers.fill(0);
  vdp.registers[kPageRegister] = kShowPage0;
  vdp.registers[kIndirectRegister] = kIndirectToRegister2;
  vdp.registers[kModeRegister25] = screen12 ? kYjkOn : 0;
  vdp.address_counter = 0;
  vdp.latch = 0;
  vdp.latch_full = false;
  vdp.command_started = false;
}

int writeVdpControl(Vdp& vdp, uint8_t value) {
  if (!vdp.latch_full) {
    vdp.latch = value;
    vdp.latch_full = true;
    return kNoRegisterWritten;
  }
  vdp.latch_full = false;
  // Example: 0x05 then 0x8E writes 5 to register 14.
  if (value & kRegisterWriteFlag) return writeRegister(vdp, value & (kVdpRegisterCount - 1), vdp.latch);
  // Register 14 keeps its bank: 0x34 then 0x52 sets only the counter, to 0x1234.
  vdp.address_counter = static_cast<uint16_t>(((value & 0x3F) << 8) | vdp.latch);
  // Without bit 6 it is a read set-up: the chip reads ahead at once, and the counter moves
  // on by one before any data port access.
  if (!(value & kWriteSetupFlag)) stepAddress(vdp);
  return kNoRegisterWritten;
}

uint32_t writeVdpData(Vdp& vdp, uint8_t value) {
  // A data port access ends a half-written control pair, as in the TMS9918 family.
  vdp.latch_full = false;
  // Taken before the step, which may change the bank: after 0x3FFF comes 0x4000.
  const uint32_t address = vramAddress(vdp);
  vdp.vram[address] = value;
  stepAddress(vdp);
  return address;
}

int writeVdpIndirect(Vdp& vdp, uint8_t value) {
  const uint8_t pointer = vdp.registers[kIndirectRegister];
  // Register 17 naming itself drops the value but still steps to 18; 63 wraps to 0.
  const int number = pointer & (kVdpRegisterCount - 1);
  const int written =
      number == kIndirectRegister ? kNoRegisterWritten : writeRegister(vdp, number, value);
  if (!(pointer & kIndirectNoStep))
    vdp.registers[kIndirectRegister] =
        static_cast<uint8_t>((pointer & kIndirectNoStep) | ((number + 1) & (kVdpRegisterCount - 1)));
  return written;
}

CommandRegisters commandRegisters(const Vdp& vdp) {
  CommandRegisters registers;
  std::copy_n(vdp.registers.begin() + kFirstCommandRegister, kCommandRegisterCount,
              registers.begin());
  return registers;
}

uint32_t shownPageBase(const Vdp& vdp) {
  return (vdp.registers[kPageRegister] & 0x20) ? kPage1Base : 0;
}

uint32_t vramAddress(const Vdp& vdp) {
  // The parts cannot overlap, and the result stays below kVramBytes: bank 5 with counter 0x0123
  // gives 0x14123.
  return (static_cast<uint32_t>(vdp.registers[kBankRegister] & kBankMask) << 14) |
         vdp.address_counter;
}

bool showsYjk(const Vdp& vdp) { return (vdp.registers[kModeRegister25] & kYjkOn) != 0; }
