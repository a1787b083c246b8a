// Small movie files written byte by byte in the tests, to run through the player.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/movie_player.h"
#include "vdp/block_command.h"

/// Items of stream code laid into 512-byte sectors: each sector takes whole items in its
/// first 508 bytes, NOPs after them, and the plain tail NOP; JP 0x9400.
struct SectorWriter {
  std::vector<uint8_t> stream;
  int sector_pos = 0;
};
void addItem(SectorWriter& writer, std::vector<uint8_t> item);
/// Fills the current sector with NOPs and the tail bytes given (4 of them).
void closeSector(SectorWriter& writer, std::vector<uint8_t> tail);
/// Register number = value through two control port writes (LD A,n; OUT (0x99),A twice).
void addRegisterWrite(SectorWriter& writer, int number, uint8_t value);
/// Register 8 = 0x0A: the sprites off, as a stream sets it in its first items.
void addSpritesOff(SectorWriter& writer);
/// A block command as a stream starts it: register 17 = 32 (auto-increment), the 15 writes
/// of registers 32 to 46 through port 0x9B, register 17 = 0x82 again.
void addBlockCommand(SectorWriter& writer, const CommandRegisters& registers);
/// Delay calls (CALL 0x9580) that take at least tstates.
void addWait(SectorWriter& writer, int64_t tstates);
/// The VRAM address that the next data port write goes to: register 14, then the two bytes.
void addWriteAddress(SectorWriter& writer, uint32_t address);
/// Ends the stream with JP 0x9003.
std::vector<uint8_t> endStream(SectorWriter writer);

/// The first picture of the hand-made movies: byte i is (i * 7 + 3) & 0xFF.
std::vector<uint8_t> patternPicture();

/// A whole movie file: header (screen 12 or screen 8 set-up), first picture, stream.
std::vector<uint8_t> makeMovieFile(const std::vector<uint8_t>& stream, bool screen12 = true,
                                   const std::vector<uint8_t>& picture = patternPicture());

/// A movie and the player that has run it to its end.
struct PlayedMovie {
  MovieImage movie;
  std::unique_ptr<MoviePlayer> player = std::make_unique<MoviePlayer>();
};
std::unique_ptr<PlayedMovie> playMovieFile(std::vector<uint8_t> file);
std::unique_ptr<PlayedMovie> playStream(const std::vector<uint8_t>& stream, bool screen12 = true);

/// The bound that the player judges a command by, on the machine that it plays for unless
/// told otherwise.
int64_t playedCommandTStates(const BlockCommand& command);

/// How many breaches of a kind the run found.
int64_t breachCount(const MoviePlayer& player, BreachKind kind);
