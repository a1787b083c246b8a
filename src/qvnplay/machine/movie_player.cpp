#include "qvnplay/machine/movie_player.h"

#include <algorithm>

#include "qvnplay/machine/player_contract.h"
#include "vdp/sprite_switch.h"

namespace {

/// Room that the sample and flip records get before each field's worth of play, so that no
/// instruction ever grows them: an instruction takes at least 5 T-states and a sample or a
/// flip at least 20, so one field holds fewer than 3600 of either (71,364 / 20 at 50 Hz).
constexpr size_t kRecordsPerField = 4096;
static_assert(k50HzField.t_states / 20 < kRecordsPerField);
constexpr uint8_t kNoByte = 0xFF;
/// What the vocabulary check looks at: an instruction and a tail that may follow it.
constexpr size_t kInstructionLookAhead = 4;
constexpr int64_t kStepsPerStreamByte = 2;
static_assert(kFlipEvent == kVdpIndirectPort && kFrameEndEvent == kFrameEndRoutine >> 8 &&
              kMovieEndEvent == kMovieEndRoutine >> 8);
/// The T-states left that an UnfinishedCommand breach holds, below its event.
constexpr int64_t kMostTStatesLeft = (int64_t{1} << kEventShift) - 1;

bool inWindow(uint16_t address) { return address >= kWindowStart && address < kWindowEnd; }

int64_t fileSize(const MoviePlayer& p) { return p.movie->size; }

void stopWith(MoviePlayer& p, BreachKind kind, int64_t offset, uint32_t detail) {
  noteBreach(p.breaches, kind, p.now, offset, detail);
  p.stopped = true;
}

/// A file that cannot be read as far as its size promised stops the player; the job reports
/// it as an unreadable file, not as a breach.
const uint8_t* fileBytesAt(MoviePlayer& p, int64_t offset, size_t count) {
  const uint8_t* bytes = movieBytesAt(*p.movie, offset, count);
  if (p.movie->read_failed) p.stopped = true;
  return bytes;
}

/// The cartridge window: the next byte of the file, whatever the address.
uint8_t readStreamByte(MoviePlayer& p) {
  if (p.read_pos >= fileSize(p)) {
    if (!p.stopped) stopWith(p, BreachKind::ReadPastEnd, p.read_pos, 0);
    return kNoByte;
  }
  const uint8_t byte = *fileBytesAt(p, p.read_pos, 1);
  ++p.read_pos;
  return byte;
}

void recordSample(MoviePlayer& p, int64_t time, uint8_t value) {
  p.sample_times.push_back(time);
  p.sample_values.push_back(value);
  tallySample(p.sample_tally, time);
}

Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int m1_state, void* user) {
  auto& p = *static_cast<MoviePlayer*>(user);
  if (m1_state) ++p.m1_cycles;
  if (inWindow(address)) return readStreamByte(p);
  // Only EX (SP),HL reads RAM; any other read outside the window has lost the stream.
  if (p.op != StreamOp::ExSpHl)
    noteBreach(p.breaches, BreachKind::OutsideWindow, p.now, p.op_offset, address);
  return address >= kWindowEnd ? p.ram[address] : kNoByte;
}

void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
  auto& p = *static_cast<MoviePlayer*>(user);
  if (address >= kWindowEnd) p.ram[address] = value;
}

Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return kNoByte; }

Z80EX_BYTE readInterruptVector(Z80EX_CONTEXT*, void*) { return kNoByte; }

/// A block command runs from the instruction that starts it until its bound has passed; an
/// instruction that starts before then runs beside it.
bool commandRunning(const MoviePlayer& p) { return p.op_start < p.command_end; }

void writeVramData(MoviePlayer& p, uint8_t value) {
  const uint32_t shown = shownPageBase(p.vdp);
  const uint32_t address = writeVdpData(p.vdp, value);
  ++p.data_port_bytes;
  if (address >= shown && address < shown + kPictureBytes)
    noteBreach(p.breaches, BreachKind::ShownPageWrite, p.now, p.op_offset, address);
  if (commandRunning(p) && (rectHoldsAddress(p.command_source, address) ||
                            rectHoldsAddress(p.command_destination, address)))
    noteBreach(p.breaches, BreachKind::VramWriteWhileBusy, p.now, p.op_offset, address);
}

/// The engine reads its registers as it goes: a running command's must stay as they are.
void checkCommandRegisterWrite(MoviePlayer& p, int number) {
  if (number >= kFirstCommandRegister && number <= kCommandByteRegister && commandRunning(p))
    noteBreach(p.breaches, BreachKind::CommandRegisterWhileBusy, p.now, p.op_offset,
               static_cast<uint32_t>(number));
}

/// A write to register 8 may switch the sprites off or on again.
void noteSpriteSwitch(MoviePlayer& p, int number) {
  if (number != kSpriteRegister) return;
  const uint8_t value = p.vdp.registers[kSpriteRegister];
  SpritesOff& off = p.sprites_off;
  if ((value & kRegister8SpritesDisabled) == 0) {
    if (off.time >= 0 && off.on_again_time < 0) off.on_again_time = p.op_start;
    return;
  }
  if (off.time >= 0) return;
  off.time = p.op_start;
  off.offset = p.op_offset;
  off.value = value;
  off.vram_bytes_before = p.data_port_bytes + p.command_bytes;
}

void checkRegisterWrite(MoviePlayer& p, int number) {
  checkCommandRegisterWrite(p, number);
  noteSpriteSwitch(p, number);
}

void writeIndirect(MoviePlayer& p, uint8_t value) {
  const uint8_t page_before = p.vdp.registers[kPageRegister];
  const int number = writeVdpIndirect(p.vdp, value);
  checkRegisterWrite(p, number);
  // Only a write that reaches register 2 flips the page.
  if (number != kPageRegister) return;
  p.flip_written = true;
  p.flip_value = value;
  p.flip_value_before = page_before;
}

void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
  auto& p = *static_cast<MoviePlayer*>(user);
  switch (port & 0xFF) {
    case kVramDataPort:
      writeVramData(p, value);
      p.vdp_written = true;
      return;
    case kVdpControlPort:
      checkRegisterWrite(p, writeVdpControl(p.vdp, value));
      p.vdp_written = true;
      return;
    case kVdpIndirectPort:
      writeIndirect(p, value);
      p.vdp_written = true;
      return;
    case kPcmPort:
      recordSample(p, p.op_start, value);
      return;
    default:
      noteBreach(p.breaches, BreachKind::ForbiddenPort, p.now, p.op_offset, port & 0xFF);
  }
}

/// The routines may use what the stream does not rely on across them: A in all of them; E
/// and the VDP's address (all but register 14) in the delay and the frame end. The player
/// changes them, so that a stream that wrongly relies on them shows it.
void useFreeRegisters(MoviePlayer& p, bool e_and_address_too) {
  Z80EX_CONTEXT* cpu = p.cpu.get();
  const uint16_t af = z80ex_get_reg(cpu, regAF);
  z80ex_set_reg(cpu, regAF, static_cast<uint16_t>(af ^ 0xFF00));
  if (!e_and_address_too) return;
  const uint16_t de = z80ex_get_reg(cpu, regDE);
  z80ex_set_reg(cpu, regDE, static_cast<uint16_t>(de ^ 0x00FF));
  p.vdp.address_counter ^= 0x2AAA;
}

void jumpToWindow(MoviePlayer& p) {
  z80ex_set_reg(p.cpu.get(), regPC, kWindowStart);
  z80ex_set_reg(p.cpu.get(), regHL, kWindowStart);
}

int64_t sectorByte(int64_t offset) { return (offset - kStreamOffset) % kSectorBytes; }

/// The player reads the stream sector by sector: after a tail it goes on at the start of the
/// next sector, whatever was left of the current one.
void skipToNextSector(MoviePlayer& p) {
  const int64_t into = sectorByte(p.read_pos);
  if (into != 0) p.read_pos += kSectorBytes - into;
}

void checkTailPlace(MoviePlayer& p, uint16_t routine, int64_t expected_byte) {
  const int64_t jump = p.last_jump_offset;
  const int64_t at = sectorByte(jump);
  bool placed = at == expected_byte;
  if (routine == kPlainTailRoutine)
    placed = placed && *fileBytesAt(p, jump - 1, 1) == 0x00;
  if (!placed)
    noteBreach(p.breaches, BreachKind::MisplacedTail, p.now, jump,
               (static_cast<uint32_t>(routine) << 16) | static_cast<uint32_t>(at));
}

void runPlainTail(MoviePlayer& p) {
  checkTailPlace(p, kPlainTailRoutine, kSectorTailOffset + 1);
  p.now += kPlainTailRoutineTStates;
  useFreeRegisters(p, false);
  skipToNextSector(p);
  jumpToWindow(p);
}

void runSampleTail(MoviePlayer& p) {
  checkTailPlace(p, kSampleTailRoutine, kSectorTailOffset);
  const uint8_t sample = readStreamByte(p);
  if (p.stopped) return;
  recordSample(p, p.now + kSampleTailSendDelayTStates, sample);
  p.now += kSampleTailRoutineTStates;
  useFreeRegisters(p, false);
  skipToNextSector(p);
  jumpToWindow(p);
}

void runDelay(MoviePlayer& p) {
  Z80EX_CONTEXT* cpu = p.cpu.get();
  const uint16_t sp = z80ex_get_reg(cpu, regSP);
  const uint16_t back = static_cast<uint16_t>(p.ram[sp] | (p.ram[(sp + 1) & 0xFFFF] << 8));
  z80ex_set_reg(cpu, regSP, static_cast<uint16_t>(sp + 2));
  z80ex_set_reg(cpu, regPC, back);
  p.now += kDelayRoutineTStates;
  useFreeRegisters(p, true);
}

/// A flip shows the hidden page, and the routines may touch the VDP: each waits for the
/// latest command's end. The time and offset are those of the instruction that leads there.
void checkCommandEnded(MoviePlayer& p, uint32_t event) {
  if (!commandRunning(p)) return;
  const int64_t left = std::min(p.command_end - p.op_start, kMostTStatesLeft);
  noteBreach(p.breaches, BreachKind::UnfinishedCommand, p.op_start, p.op_offset,
             (event << kEventShift) | static_cast<uint32_t>(left));
}

/// The player sets register 17 to 0x82 before the stream, and every frame starts as the
/// first did: a frame, and the movie, end with port 0x9B aimed at register 2 again.
void checkIndirectAtPage(MoviePlayer& p, uint16_t routine) {
  const uint8_t pointer = p.vdp.registers[kIndirectRegister];
  if (pointer != kIndirectToRegister2)
    noteBreach(p.breaches, BreachKind::IndirectNotAtPage, p.op_start, p.op_offset,
               (static_cast<uint32_t>(routine) << 8) | pointer);
}

void runFrameEnd(MoviePlayer& p) {
  checkCommandEnded(p, kFrameEndEvent);
  checkIndirectAtPage(p, kFrameEndRoutine);
  p.now += kFrameEndRoutineTStates;
  useFreeRegisters(p, true);
  jumpToWindow(p);
}

void runMovieEnd(MoviePlayer& p) {
  checkCommandEnded(p, kMovieEndEvent);
  checkIndirectAtPage(p, kMovieEndRoutine);
  p.ended = true;
  // JP 0x9003 costs the stream nothing: the movie ends where the jump starts.
  p.end_time = p.op_start;
  p.stopped = true;
  const int64_t left = fileSize(p) - p.read_pos;
  if (left > 0)
    noteBreach(p.breaches, BreachKind::EarlyMovieEnd, p.now, p.last_jump_offset,
               static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX)));
}

void recordFlip(MoviePlayer& p) {
  const PageFlip flip{p.now, p.op_offset, p.flip_value, p.flip_value_before};
  p.flips.push_back(flip);
  p.last_flip = flip;
  const FlipTiming timing = measureFlip(flip, p.field);
  p.earliest_flip_half =
      p.flip_count == 0 ? timing.late_half : std::min(p.earliest_flip_half, timing.late_half);
  p.latest_flip_half = std::max(p.latest_flip_half, timing.late_half);
  ++p.flip_count;
  if (p.flip_value != kShowPage0 && p.flip_value != kShowPage1)
    noteBreach(p.breaches, BreachKind::BadPageFlip, p.op_start, p.op_offset, p.flip_value);
  if (lineInPicture(timing.line))
    noteBreach(p.breaches, BreachKind::FlipInPicture, p.op_start, p.op_offset,
               static_cast<uint32_t>(timing.line));
  checkCommandEnded(p, kFlipEvent);
}

/// A command may write the hidden page only: one that reaches the shown picture is noted
/// once, at the first address of the picture that it writes.
void checkCommandOffShownPage(MoviePlayer& p, const BitmapRect& destination) {
  const int shown_line = static_cast<int>(shownPageBase(p.vdp) / kBitmapWidth);
  const BitmapRect picture{0, shown_line, kPageWidth, kPageHeight};
  if (!rectsOverlap(destination, picture)) return;
  const int first_line = std::max(destination.y, picture.y);
  noteBreach(p.breaches, BreachKind::ShownPageWrite, p.op_start, p.op_offset,
             static_cast<uint32_t>(first_line * kBitmapWidth + destination.x));
}

/// The instruction that wrote register 46 has ended: the command does its work on VRAM at
/// once, and the stream is held to its bound from here on.
void startCommand(MoviePlayer& p) {
  p.vdp.command_started = false;
  const CommandRegisters registers = commandRegisters(p.vdp);
  const uint8_t command_byte = registers[kCommandByteRegister - kFirstCommandRegister];
  BlockCommand command;
  switch (readBlockCommand(registers, command)) {
    case CommandReading::UnknownCommand:
      noteBreach(p.breaches, BreachKind::UnknownBlockCommand, p.op_start, p.op_offset,
                 command_byte);
      return;
    case CommandReading::OutsideVram:
      noteBreach(p.breaches, BreachKind::CommandOutsideVram, p.op_start, p.op_offset,
                 command_byte);
      return;
    case CommandReading::Runnable: break;
  }
  const uint8_t sprites = p.vdp.registers[kSpriteRegister];
  if (!(sprites & kRegister8SpritesDisabled))
    noteBreach(p.breaches, BreachKind::CommandWithSprites, p.op_start, p.op_offset, sprites);
  p.command_source = commandSource(command);
  p.command_destination = commandDestination(command);
  checkCommandOffShownPage(p, p.command_destination);
  runBlockCommand(command, p.vdp.vram.data());
  const int64_t bound = blockCommandTStates(command, p.vdp_wait);
  p.command_end = p.now + bound;
  ++p.commands_run[static_cast<int>(command.kind)];
  p.command_bytes +=
      static_cast<int64_t>(p.command_destination.width) * p.command_destination.height;
  p.command_tstates += bound;
}

/// The tails are the only code that may lie in bytes 508 to 511 of a sector: NOP at 508 with
/// JP 0x9400 at 509, or JP 0x9500 at 508 with its sample at 511.
bool startsTail(const InstructionCheck& check, int64_t at, const uint8_t* bytes, size_t available) {
  if (check.op == StreamOp::JumpToPlayer)
    return (at == kSectorTailOffset + 1 && check.operand == kPlainTailRoutine) ||
           (at == kSectorTailOffset && check.operand == kSampleTailRoutine);
  if (check.op != StreamOp::Nop || at != kSectorTailOffset || available < 4) return false;
  return bytes[1] == 0xC3 && bytes[2] == (kPlainTailRoutine & 0xFF) &&
         bytes[3] == (kPlainTailRoutine >> 8);
}

void checkTailRoom(MoviePlayer& p, const InstructionCheck& check, const uint8_t* bytes,
                   size_t available) {
  const int64_t at = sectorByte(p.read_pos);
  const int span = check.length + (check.op == StreamOp::Outi ? 1 : 0);
  if (at + span > kSectorTailOffset && !startsTail(check, at, bytes, available))
    noteBreach(p.breaches, BreachKind::MisplacedTail, p.now, p.read_pos,
               static_cast<uint32_t>(at));
}

void runStreamInstruction(MoviePlayer& p) {
  // A tail out of place can send the player to a sector that the file does not reach.
  if (p.read_pos >= fileSize(p)) {
    stopWith(p, BreachKind::ReadPastEnd, p.read_pos, 0);
    return;
  }
  const uint8_t* at = fileBytesAt(p, p.read_pos, kInstructionLookAhead);
  if (p.stopped) return;
  const size_t available = static_cast<size_t>(fileSize(p) - p.read_pos);
  const InstructionCheck check = checkStreamInstruction(at, available);
  if (check.truncated) {
    stopWith(p, BreachKind::ReadPastEnd, fileSize(p), 0);
    return;
  }
  if (!check.in_vocabulary) {
    noteBreach(p.breaches, BreachKind::UnknownInstruction, p.now, p.read_pos,
               firstThreeBytes(at, available));
    if (!check.runnable) {
      p.stopped = true;
      return;
    }
  }
  checkTailRoom(p, check, at, available);
  p.op = check.op;
  p.op_start = p.now;
  p.op_offset = p.read_pos;
  p.m1_cycles = 0;
  p.vdp_written = false;
  p.flip_written = false;

  Z80EX_CONTEXT* cpu = p.cpu.get();
  int core_tstates = 0;
  do {
    core_tstates += z80ex_step(cpu);
  } while (z80ex_last_op_type(cpu) != 0);
  p.now += core_tstates + p.m1_cycles + (p.vdp_written ? p.vdp_wait : 0);

  if (p.vdp.command_started) startCommand(p);
  if (p.flip_written) recordFlip(p);
  if (check.op == StreamOp::JumpToPlayer) p.last_jump_offset = p.op_offset;
}

/// Every instruction that runs in the window fetches at least its first byte from the file,
/// and every routine is entered by a JP or a CALL of three: a stream runs at most about 4/3
/// steps per byte read. A run beyond twice that has lost its way and would never end.
bool stepsWithinBound(const MoviePlayer& p) {
  return p.steps <= kStepsPerStreamByte * (p.read_pos - kStreamOffset) + kStepsPerStreamByte;
}

void makeRoomForOneField(MoviePlayer& p) {
  auto grow = [](auto& records) {
    if (records.capacity() - records.size() < kRecordsPerField)
      records.reserve(std::max(records.capacity() * 2, records.size() + kRecordsPerField));
  };
  grow(p.sample_times);
  grow(p.sample_values);
  grow(p.flips);
}

}  // namespace

int lineInField(int64_t late_half, const VideoField& field) {
  return static_cast<int>((kStreamStartLine + late_half / (2 * kLineTStates)) % field.lines);
}

FlipTiming measureFlip(const PageFlip& flip, const VideoField& field) {
  FlipTiming timing;
  const int64_t field_half = fieldHalfTStates(field);
  timing.field = 2 * flip.time / field_half;
  timing.due_half = timing.field * field_half;
  timing.late_half = 2 * flip.time - timing.due_half;
  timing.line = lineInField(timing.late_half, field);
  return timing;
}

bool openMoviePlayer(MoviePlayer& player, MovieImage& movie) {
  player.movie = &movie;
  player.cpu.reset(z80ex_create(readMemory, &player, writeMemory, &player, readPort, &player,
                                writePort, &player, readInterruptVector, &player));
  if (!player.cpu) return false;
  Z80EX_CONTEXT* cpu = player.cpu.get();
  z80ex_set_reg(cpu, regBC, kVramDataPort);
  z80ex_set_reg(cpu, regHL, kWindowStart);
  z80ex_set_reg(cpu, regPC, kWindowStart);
  z80ex_set_reg(cpu, regSP, kStackTop);
  z80ex_set_reg(cpu, regIFF1, 0);
  z80ex_set_reg(cpu, regIFF2, 0);

  const auto& bytes = movie.head;
  resetVdp(player.vdp, std::span(bytes.data() + kFirstPictureOffset, kPictureBytes),
           movie.mode == ScreenMode::Screen12);
  player.read_pos = kStreamOffset;
  player.now = 0;
  if (!movie.setup_known)
    noteBreach(player.breaches, BreachKind::UnknownSetupRoutine, 0, kSetupRoutineOffset,
               bytes[kSetupRoutineOffset]);
  return true;
}

void stepPlayer(MoviePlayer& player) {
  if (!stepsWithinBound(player)) {
    stopWith(player, BreachKind::RunawayStream, player.read_pos, 0);
    return;
  }
  ++player.steps;
  const uint16_t pc = z80ex_get_reg(player.cpu.get(), regPC);
  if (inWindow(pc)) {
    runStreamInstruction(player);
    return;
  }
  switch (pc) {
    case kPlainTailRoutine: runPlainTail(player); return;
    case kSampleTailRoutine: runSampleTail(player); return;
    case kDelayRoutine: runDelay(player); return;
    case kFrameEndRoutine: runFrameEnd(player); return;
    case kMovieEndRoutine: runMovieEnd(player); return;
    default: stopWith(player, BreachKind::OutsideWindow, player.read_pos, pc);
  }
}

void playUntil(MoviePlayer& player, int64_t time_half) {
  const int64_t flips_before = player.flip_count;
  while (!player.stopped && 2 * player.now < time_half) {
    makeRoomForOneField(player);
    const int64_t chunk_end = std::min(time_half, 2 * player.now + fieldHalfTStates(player.field));
    while (!player.stopped && 2 * player.now < chunk_end) {
      stepPlayer(player);
      if (player.pause_after_flip && player.flip_count != flips_before) return;
    }
  }
}

void playToEnd(MoviePlayer& player) {
  while (!player.stopped) playUntil(player, 2 * player.now + fieldHalfTStates(player.field));
}

void finishPlay(MoviePlayer& player) {
  if (!player.ended)
    noteBreach(player.breaches, BreachKind::NoFinalJump, player.now, player.read_pos, 0);
}

uint32_t shownPageAt(const MoviePlayer& player, int64_t time_half) {
  if (player.flip_count > 0 && 2 * player.last_flip.time > time_half) {
    // The flip that ended the run so far lands after this moment: the screen still shows
    // the page from before it, which nothing has written since.
    return (player.last_flip.value_before & 0x20) ? kPage1Base : 0;
  }
  return shownPageBase(player.vdp);
}
