/*
 * Builds small movies in memory as Z80 stream code and runs them through the player. The add
 * functions all end in addItem, which keeps each item whole within a sector and moves the writer's
 * position on. Call them in the order the Z80 is to run them, then endStream for the bytes.
 * makeMovieFile puts header and first picture before these, and playMovieFile plays the result to
 * its end.
 */
#include "qvnplay/machine/hand_made_movie.h"

#include <algorithm>

#include "qvnplay/machine/player_contract.h"
#include "setup/msx_models.h"

void closeSector(SectorWriter& writer, std::vector<uint8_t> tail) {
  // The position must not be past the tail offset, or the count wraps to a huge size; so an item
  // may be 508 bytes at most.
  writer.stream.insert(writer.stream.end(),
                       static_cast<size_t>(kSectorTailOffset - writer.sector_pos), 0x00);
  writer.stream.insert(writer.stream.end(), tail.begin(), tail.end());
  writer.sector_pos = 0;
}

void addItem(SectorWriter& writer, std::vector<uint8_t> item) {
  // A 4-byte item at position 504 just fits; at 506 it would end at 510, so two NOPs and the tail
  // go first.
  if (writer.sector_pos + static_cast<int>(item.size()) > kSectorTailOffset)
    closeSector(writer, {0x00, 0xC3, 0x00, 0x94});
  writer.stream.insert(writer.stream.end(), item.begin(), item.end());
  writer.sector_pos += static_cast<int>(item.size());
}

namespace {

constexpr uint8_t kLoadA = 0x3E;
constexpr uint8_t kOutA = 0xD3;
constexpr uint8_t kRegisterWriteFlag = 0x80;
constexpr uint8_t kWriteSetupFlag = 0x40;
// With bit 7 clear, register 17 steps on after each indirect write; 0x82 has it set and stays on
// register 2.
constexpr uint8_t kIndirectAutoIncrement = kFirstCommandRegister;

void addOut(SectorWriter& writer, uint8_t port, uint8_t value) {
  addItem(writer, {kLoadA, value, kOutA, port});
}

}  // namespace

void addRegisterWrite(SectorWriter& writer, int number, uint8_t value) {
  addOut(writer, kVdpControlPort, value);
  addOut(writer, kVdpControlPort, static_cast<uint8_t>(kRegisterWriteFlag | number));
}

void addSpritesOff(SectorWriter& writer) { addRegisterWrite(writer, 8, kRegister8SpritesOff); }

void addBlockCommand(SectorWriter& writer, const CommandRegisters& registers) {
  addRegisterWrite(writer, 17, kIndirectAutoIncrement);
  for (uint8_t value : registers) addOut(writer, kVdpIndirectPort, value);
  // Without this, a later page flip through the indirect port would miss register 2.
  addRegisterWrite(writer, 17, kIndirectToRegister2);
}

void addWait(SectorWriter& writer, int64_t tstates) {
  for (int64_t waited = 0; waited < tstates; waited += kDelayCallTStates)
    addItem(writer, {0xCD, kDelayRoutine & 0xFF, kDelayRoutine >> 8});
}

// Address 0x1A234 gives 6 for register 14, then 0x34 and 0x62 (0x22 with the write flag).
void addWriteAddress(SectorWriter& writer, uint32_t address) {
  addRegisterWrite(writer, 14, static_cast<uint8_t>(address >> 14));
  addOut(writer, kVdpControlPort, static_cast<uint8_t>(address & 0xFF));
  addOut(writer, kVdpControlPort, static_cast<uint8_t>(kWriteSetupFlag | ((address >> 8) & 0x3F)));
}

// The writer is a copy, so the caller's can be ended again or extended. The last sector stays
// unpadded.
std::vector<uint8_t> endStream(SectorWriter writer) {
  addItem(writer, {0xC3, 0x03, 0x90});
  return writer.stream;
}

std::vector<uint8_t> patternPicture() {
  std::vector<uint8_t> picture(kPictureBytes);
  for (int i = 0; i < kPictureBytes; ++i) picture[i] = static_cast<uint8_t>(i * 7 + 3);
  return picture;
}

std::vector<uint8_t> makeMovieFile(const std::vector<uint8_t>& stream, bool screen12,
                                   const std::vector<uint8_t>& picture) {
  // Sized once: the stream goes where the zeros after the first picture lie.
  std::vector<uint8_t> file(kStreamOffset + stream.size(), 0);
  if (screen12)
    std::copy(std::begin(kScreen12Setup), std::end(kScreen12Setup), file.begin() + kSetupRoutineOffset);
  else
    file[kSetupRoutineOffset] = kRetOpcode;
  // The picture must end before kStreamOffset, as its length is not checked here.
  std::copy(picture.begin(), picture.end(), file.begin() + kFirstPictureOffset);
  std::copy(stream.begin(), stream.end(), file.begin() + kStreamOffset);
  return file;
}

std::unique_ptr<PlayedMovie> playMovieFile(std::vector<uint8_t> file) {
  auto played = std::make_unique<PlayedMovie>();
  setMovieBytes(played->movie, std::move(file));
  // Callers get null when the player refuses the movie, also through playStream.
  if (!openMoviePlayer(*played->player, played->movie)) return nullptr;
  playToEnd(*played->player);
  finishPlay(*played->player);
  return played;
}

std::unique_ptr<PlayedMovie> playStream(const std::vector<uint8_t>& stream, bool screen12) {
  return playMovieFile(makeMovieFile(stream, screen12));
}

int64_t playedCommandTStates(const BlockCommand& command) {
  return blockCommandTStates(command, kDefaultVdpWait);
}

int64_t breachCount(const MoviePlayer& player, BreachKind kind) {
  return player.breaches.per_kind[static_cast<int>(kind)];
}
