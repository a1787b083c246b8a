/*
 * Steps an emulated Z80 through the stream one instruction at a time and keeps its own clock.
 * Memory and port callbacks share one Machine: reads in the window consume the stream, and port
 * writes change the VDP state or log samples and flips. When the program counter leaves the
 * window, the player's routine is not executed but imitated in C++, with its time added. The clock
 * moves on only after a step, so what a callback records carries the T-state at which its
 * instruction started. The first fault ends the run.
 */
#include "encoder/stream_machine.h"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kWindowStart = 0x4000;  // the cartridge's read window, page 1
constexpr uint16_t kWindowEnd = 0x8000;
constexpr uint16_t kStackTop = 0xF000;
constexpr int kVramBytes = 0x20000;
constexpr int kPageBytes = 0x10000;
constexpr int kPictureBytes = 54272;

// Player entry points and what their routines add to the jump or call into them, so that
// each totals the time the contract gives it.
constexpr uint16_t kEndRoutine = 0x9003;
constexpr uint16_t kPlainTailRoutine = 0x9400;
constexpr uint16_t kSampleTailRoutine = 0x9500;
constexpr uint16_t kDelayRoutine = 0x9580;
constexpr uint16_t kFrameEndRoutine = 0x9600;
constexpr int kJpTStates = 10 + 1;
constexpr int kCallTStates = 17 + 1;
constexpr int kNopTStates = 4 + 1;
// The stream's own NOP and JP run on the Z80 and are timed there, so only the remainder is added:
// 167 - 5 - 11 = 151.
constexpr int kPlainTailRest = 167 - kNopTStates - kJpTStates;
constexpr int kSampleTailRest = 182 - kJpTStates;
constexpr int kDelayRest = 189 - kCallTStates;
constexpr int kFrameEndRest = 53 - kJpTStates;
// What the routines leave in the registers that the stream may not rely on.
constexpr uint8_t kClobber = 0xA5;

struct Machine {
  std::span<const uint8_t> stream;
  size_t read_pos = 0;
  bool read_past_end = false;
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  std::vector<uint8_t> vram = std::vector<uint8_t>(kVramBytes, 0);
  int m1_fetches = 0;
  int vdp_writes = 0;
  int64_t t_state = 0;
  // VDP
  bool latch_full = false;
  uint8_t latch = 0;
  uint32_t vram_address = 0;
  bool vram_address_set = false;
  uint8_t register2 = 0x1F;
  MachineRun run;

  // Keeps the first fault, since later ones may only follow from it. The instruction under way
  // still finishes; the main loop stops before the next.
  void fault(const std::string& what) {
    if (run.fault.empty()) run.fault = what + " at T-state " + std::to_string(t_state);
  }
  uint8_t nextStreamByte() {
    if (read_pos >= stream.size()) {
      read_past_end = true;
      return 0;
    }
    return stream[read_pos++];
  }
  void vdpControl(uint8_t value) {
    if (!latch_full) {
      latch = value;
      latch_full = true;
      return;
    }
    latch_full = false;
    if (value & 0x80) {
      const int reg = value & 0x3F;
      // A stream may turn the sprites off (register 8 = 0x0A), once, before any VRAM write.
      if (reg == 8 && latch == 0x0A && run.sprites_off_at < 0 && !vram_address_set) {
        run.sprites_off_at = t_state;
        return;
      }
      if (reg != 14) return fault("VDP register " + std::to_string(reg) + " written");
      // Register 14 holds address bits 16-14 and leaves the lower 14 alone: a value of 3 selects
      // 0xC000.
      vram_address = (vram_address & 0x3FFF) | (uint32_t{latch & 7u} << 14);
      return;
    }
    if (!(value & 0x40)) return fault("VRAM read address set");
    // The first byte gives bits 7-0 and the second bits 13-8: 0x34 then 0x52 sets the low 14 bits
    // to 0x1234, and the bits from register 14 stay.
    vram_address = (vram_address & 0x1C000) | (uint32_t{value & 0x3Fu} << 8) | latch;
    vram_address_set = true;
  }
  void vdpData(uint8_t value) {
    if (!vram_address_set) return fault("VRAM written before an address was set");
    if (latch_full) fault("VRAM written between two control bytes");
    vram[vram_address] = value;
    // The address counter runs on through bits 16-14, register 14 with it.
    vram_address = (vram_address + 1) & (kVramBytes - 1);
  }
  void pageFlip(uint8_t value) {
    // The low five bits must all be set, and bit 5 picks the page: 0x1F shows page 0, 0x3F page 1.
    if ((value & 0x1F) != 0x1F) return fault("register 2 value " + std::to_string(value));
    register2 = value;
    MachineFlip flip;
    flip.t_state = t_state;
    flip.page = (value >> 5) & 1;
    const auto page_start = vram.begin() + flip.page * kPageBytes;
    // A copy, because the stream goes on writing to VRAM after the flip.
    flip.shown.assign(page_start, page_start + kPictureBytes);
    run.flips.push_back(std::move(flip));
  }
};

Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int m1_state, void* data) {
  auto& m = *static_cast<Machine*>(data);
  if (m1_state) ++m.m1_fetches;
  // The address within the window plays no part: opcode fetches, operands and OUTI's reads through
  // HL all take the next stream byte. That is why OUTI's data byte stands right after its opcode
  // in the stream.
  if (address >= kWindowStart && address < kWindowEnd) return m.nextStreamByte();
  return m.ram[address];
}

void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* data) {
  auto& m = *static_cast<Machine*>(data);
  if (address >= kWindowStart && address < kWindowEnd) return m.fault("write into the window");
  m.ram[address] = value;
}

Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* data) {
  static_cast<Machine*>(data)->fault("port read " + std::to_string(port & 0xFF));
  return 0xFF;
}

void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
  auto& m = *static_cast<Machine*>(data);
  const int low = port & 0xFF;
  if (low == 0x98 || low == 0x99 || low == 0x9B) ++m.vdp_writes;
  switch (low) {
    case 0x98: return m.vdpData(value);
    case 0x99: return m.vdpControl(value);
    // vdpControl faults on a write to register 17, so this port can stand for register 2 during
    // the whole run.
    case 0x9B: return m.pageFlip(value);
    case 0xA4: m.run.samples.push_back({m.t_state, value, false}); return;
    default: m.fault("write to port " + std::to_string(port & 0xFF));
  }
}

Z80EX_BYTE readInterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

// Runs a player routine at pc, as the contract times it. Returns false at the movie's end or
// for an address that is no entry point.
bool runPlayerRoutine(Machine& m, Z80EX_CONTEXT* cpu, uint16_t pc) {
  // Sets PC and HL back to the window's start, so that neither climbs out of its 16 KiB over a
  // long stream. A is spoiled so that a stream relying on it across a tail or a frame end gives
  // wrong output.
  const auto resume = [&] {
    z80ex_set_reg(cpu, regPC, kWindowStart);
    z80ex_set_reg(cpu, regHL, kWindowStart);
    z80ex_set_reg(cpu, regAF, kClobber << 8);
  };
  switch (pc) {
    case kEndRoutine:
      m.run.reached_end = true;
      return false;
    case kPlainTailRoutine:
      ++m.run.plain_tails;
      m.t_state += kPlainTailRest;
      resume();
      return true;
    case kSampleTailRoutine:
      ++m.run.sample_tails;
      // The sample is the byte after the JP, which is the next one in the stream. It is logged
      // before the routine's time is added, so its time is that of the entry.
      m.run.samples.push_back({m.t_state, m.nextStreamByte(), true});
      m.t_state += kSampleTailRest;
      resume();
      return true;
    case kDelayRoutine: {
      // Does the routine's RET by hand, popping the address that CALL pushed into ram. The stream
      // goes on within the sector, so PC is not set back, and A survives while DE does not.
      const uint16_t sp = z80ex_get_reg(cpu, regSP);
      z80ex_set_reg(cpu, regPC, m.ram[sp] | (m.ram[uint16_t(sp + 1)] << 8));
      z80ex_set_reg(cpu, regSP, uint16_t(sp + 2));
      z80ex_set_reg(cpu, regDE, kClobber);
      m.t_state += kDelayRest;
      return true;
    }
    case kFrameEndRoutine:
      ++m.run.frame_ends;
      m.t_state += kFrameEndRest;
      resume();
      z80ex_set_reg(cpu, regDE, kClobber);
      return true;
    default:
      // Also reached when PC runs off the window's end without a jump.
      m.fault("jump to " + std::to_string(pc));
      return false;
  }
}

}  // namespace

MachineRun runStreamOnMachine(std::span<const uint8_t> stream,
                              std::span<const uint8_t> first_picture,
                              std::span<const uint8_t> vram_page1) {
  Machine m;
  m.stream = stream;
  // Neither copy checks its length: first_picture must fit in the 128 KiB of VRAM and vram_page1
  // in the 64 KiB of page 1, where it replaces what the first copy left.
  std::copy(first_picture.begin(), first_picture.end(), m.vram.begin());
  std::copy(vram_page1.begin(), vram_page1.end(), m.vram.begin() + kPageBytes);
  Z80EX_CONTEXT* cpu = z80ex_create(readMemory, &m, writeMemory, &m, readPort, &m, writePort, &m,
                                    readInterruptVector, &m);
  z80ex_set_reg(cpu, regPC, kWindowStart);
  z80ex_set_reg(cpu, regHL, kWindowStart);
  // C is the VDP data port for OUTI and OUT (C),E. OUTI counts B down, which changes only the
  // port's high byte, and writePort ignores that.
  z80ex_set_reg(cpu, regBC, 0x0098);
  z80ex_set_reg(cpu, regSP, kStackTop);
  bool in_instruction = false;  // a prefix has been executed, its instruction not yet
  while (m.run.fault.empty()) {
    const uint16_t pc = z80ex_get_reg(cpu, regPC);
    if (!in_instruction && (pc < kWindowStart || pc >= kWindowEnd)) {
      if (!runPlayerRoutine(m, cpu, pc)) break;
      continue;
    }
    // Comes after the routine check, so that a jump in the stream's last bytes still reaches its
    // routine. Between instructions, running out of bytes is a normal end; within one it is a
    // fault.
    if (!in_instruction && m.read_pos == stream.size()) break;
    m.m1_fetches = 0;
    m.vdp_writes = 0;
    const int t_states = z80ex_step(cpu);
    if (m.read_past_end) m.fault("stream read past its end");
    // The MSX adds a wait state to every opcode fetch, and the VDP one to every write to it.
    m.t_state += t_states + m.m1_fetches + m.vdp_writes;
    in_instruction = z80ex_last_op_type(cpu) != 0;
  }
  z80ex_destroy(cpu);
  m.run.t_states = m.t_state;
  m.run.vram = std::move(m.vram);
  return m.run;
}
