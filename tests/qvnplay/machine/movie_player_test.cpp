#include "qvnplay/machine/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/player_contract.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kMovieEnd = {0xC3, 0x03, 0x90};  // JP 9003h

/// A whole sector of NOPs (508 of them, 2540 T-states) closed by the tail given.
Bytes nopSector(const Bytes& tail) {
  Bytes sector(kSectorTailOffset, 0x00);
  sector.insert(sector.end(), tail.begin(), tail.end());
  return sector;
}

TEST(MoviePlayerTiming, EveryItemCostsWhatTheStreamIsCharged) {
  struct Case {
    const char* item;
    Bytes code;
    int64_t tstates;
  } const kCases[] = {
      {"audio sample", {0x3E, 0x80, 0xD3, 0xA4}, 20},            // LD A,80h; OUT (A4h),A
      {"VDP control write", {0x3E, 0x00, 0xD3, 0x99}, 21},       // LD A,00h; OUT (99h),A
      {"OUTI with data", {0xED, 0xA3, 0x55}, 19},                // OUTI; data 55h
      {"load E", {0x1E, 0x12}, 8},                               // LD E,12h
      {"write E", {0xED, 0x59}, 15},                             // OUT (C),E
      {"NOP", {0x00}, 5},                                        // NOP
      {"delay 17", {0xDD, 0x09}, 17},                            // ADD IX,BC
      {"delay 40", {0xE3, 0xE3}, 40},                            // EX (SP),HL; EX (SP),HL
      {"delay 189", {0xCD, 0x80, 0x95}, 189},                    // CALL 9580h
      {"page flip", {0x3E, 0x3F, 0xD3, 0x9B}, 21},               // LD A,3Fh; OUT (9Bh),A
      {"frame end", {0xC3, 0x00, 0x96}, 53},                     // JP 9600h
      {"plain tail", nopSector({0x00, 0xC3, 0x00, 0x94}), 2540 + 167},  // NOP; JP 9400h
      {"sample tail", nopSector({0xC3, 0x00, 0x95, 0x42}), 2540 + 182}, // JP 9500h; sample
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.item);
    auto played = playStream(concat({c.code, kMovieEnd}));
    ASSERT_NE(played, nullptr);
    const MoviePlayer& p = *played->player;
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.end_time, c.tstates);
    // Page 0 is on screen, so the data writes at address 0 are the only breaches.
    EXPECT_EQ(p.breaches.total, breachCount(p, BreachKind::ShownPageWrite))
        << describeBreach(p.breaches.listed[0]);
  }
}

TEST(MoviePlayerTiming, SamplesCarryTheTimeOfTheirOut) {
  // Sample at 0 (OUT starts at 8), a sample tail in the first sector, a sample after it.
  Bytes stream = {0x3E, 0x11, 0xD3, 0xA4};  // LD A,11h; OUT (A4h),A
  stream.resize(kSectorTailOffset, 0x00);
  stream.insert(stream.end(), {0xC3, 0x00, 0x95, 0x22});  // JP 9500h; sample 22h
  stream.insert(stream.end(), {0x3E, 0x33, 0xD3, 0xA4});
  const auto played = playStream(concat({stream, kMovieEnd}));
  const MoviePlayer& p = *played->player;
  const int64_t tail_start = 20 + 504 * 5;
  EXPECT_EQ(p.sample_values, (Bytes{0x11, 0x22, 0x33}));
  ASSERT_EQ(p.sample_times.size(), 3u);
  // A sample's time is the start of its OUT, 8 T-states after the LD A that loads it.
  EXPECT_EQ(p.sample_times[0], 8);
  EXPECT_EQ(p.sample_times[1], tail_start + kJpTStates + kSampleTailSendDelayTStates);
  EXPECT_EQ(p.sample_times[2], tail_start + 182 + 8);
  EXPECT_EQ(p.breaches.total, 0);
}

TEST(MoviePlayerTiming, DelayCallReturnsToTheStream) {
  const Bytes stream = {
      0xCD, 0x80, 0x95,  // CALL 9580h
      0xE3, 0xE3,        // EX (SP),HL; EX (SP),HL
      0x00,              // NOP
  };
  const auto played = playStream(concat({stream, kMovieEnd}));
  const MoviePlayer& p = *played->player;
  EXPECT_EQ(p.end_time, 189 + 40 + 5);
  EXPECT_EQ(z80ex_get_reg(p.cpu.get(), regSP), kStackTop);
  EXPECT_EQ(p.breaches.total, 0);
}

TEST(MoviePlayerTiming, SectorTailsKeepEOtherRoutinesMayNot) {
  // E = 5Ah, written after a plain tail, after a sample tail and after a frame end.
  SectorWriter w;
  addItem(w, {0x3E, 0x03, 0xD3, 0x99});  // LD A,03h; OUT (99h),A
  addItem(w, {0x3E, 0x8E, 0xD3, 0x99});  // register 14 = 3: page 0 at C000h, off the picture
  addItem(w, {0x3E, 0x00, 0xD3, 0x99});  // address bits 7-0
  addItem(w, {0x3E, 0x75, 0xD3, 0x99});  // bits 13-8 = 35h, write: F500h
  addItem(w, {0x1E, 0x5A});              // LD E,5Ah
  closeSector(w, {0x00, 0xC3, 0x00, 0x94});
  addItem(w, {0xED, 0x59});              // OUT (C),E    at F500h
  closeSector(w, {0xC3, 0x00, 0x95, 0x80});
  addItem(w, {0xED, 0x59});              // OUT (C),E    at F501h
  addItem(w, {0xC3, 0x00, 0x96});        // JP 9600h
  addItem(w, {0xED, 0x59});              // OUT (C),E    E and the address are the routine's
  const auto played = playStream(endStream(w));
  const MoviePlayer& p = *played->player;
  EXPECT_EQ(p.breaches.total, 0);
  EXPECT_EQ(p.vdp.vram[0xF500], 0x5A);
  EXPECT_EQ(p.vdp.vram[0xF501], 0x5A);
  EXPECT_EQ(p.vdp.vram[0xF502], 0x00);
  EXPECT_EQ(p.vdp.registers[14], 3);  // register 14 stays as the stream left it
  EXPECT_NE(z80ex_get_reg(p.cpu.get(), regDE) & 0xFF, 0x5A);
}

TEST(MoviePlayerVdp, StartsWithTheFirstPictureInPage0AndAZeroPage1) {
  const auto played = playStream(kMovieEnd);
  const Vdp& vdp = played->player->vdp;
  const Bytes picture = patternPicture();
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), vdp.vram.begin()));
  EXPECT_TRUE(std::all_of(vdp.vram.begin() + kPictureBytes, vdp.vram.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(vdp.registers[2], kShowPage0);
  EXPECT_EQ(vdp.registers[25], 0x08);
  EXPECT_EQ(playStream(kMovieEnd, false)->player->vdp.registers[25], 0x00);
}

TEST(MoviePlayerVdp, WritesFollowAddressRegister14AndItsStepAtABankBoundary) {
  const Bytes stream = {
      0x3E, 0x04, 0xD3, 0x99,  // LD A,04h; OUT (99h),A   register 14 value
      0x3E, 0x8E, 0xD3, 0x99,  // LD A,8Eh; OUT (99h),A   into register 14
      0x3E, 0xFE, 0xD3, 0x99,  // LD A,FEh; OUT (99h),A   address bits 7-0
      0x3E, 0x7F, 0xD3, 0x99,  // LD A,7Fh; OUT (99h),A   bits 13-8 = 3Fh, write
      0xED, 0xA3, 0x11,        // OUTI 11h              at 13FFEh
      0xED, 0xA3, 0x22,        // OUTI 22h              at 13FFFh
      0x1E, 0x33,              // LD E,33h
      0x00, 0xED, 0x59,        // NOP; OUT (C),E        at 14000h, register 14 steps to 5
      0xED, 0x59,              // OUT (C),E             at 14001h
      0x3E, 0x3F, 0xD3, 0x9B,  // LD A,3Fh; OUT (9Bh),A   show page 1
  };
  const auto played = playStream(concat({stream, kMovieEnd}));
  const MoviePlayer& p = *played->player;
  EXPECT_EQ(p.vdp.vram[0x13FFE], 0x11);
  EXPECT_EQ(p.vdp.vram[0x13FFF], 0x22);
  EXPECT_EQ(p.vdp.vram[0x14000], 0x33);
  EXPECT_EQ(p.vdp.vram[0x14001], 0x33);
  EXPECT_EQ(p.vdp.vram[0x10000], 0x00);
  EXPECT_EQ(p.vdp.registers[14], 5);
  EXPECT_EQ(vramAddress(p.vdp), 0x14002u);
  EXPECT_EQ(p.vdp.registers[2], kShowPage1);
  EXPECT_EQ(shownPageBase(p.vdp), kPage1Base);
  ASSERT_EQ(p.flip_count, 1);
  ASSERT_EQ(p.flips.size(), 1u);
  EXPECT_EQ(p.flips[0].time, 4 * 21 + 2 * 19 + 8 + 5 + 2 * 15 + 21);
  EXPECT_EQ(p.flips[0].value_before, kShowPage0);
  EXPECT_EQ(p.breaches.total, 0);
}

TEST(MoviePlayerVdp, ReadSetUpReadsAheadOneByte) {
  const Bytes stream = {
      0x3E, 0x10, 0xD3, 0x99,  // LD A,10h; OUT (99h),A   address bits 7-0
      0x3E, 0x20, 0xD3, 0x99,  // LD A,20h; OUT (99h),A   bits 13-8 = 20h, read set-up
      0xED, 0xA3, 0x99,        // OUTI 99h: lands one past 2010h
  };
  const auto played = playStream(concat({stream, kMovieEnd}));
  EXPECT_EQ(played->player->vdp.vram[0x2011], 0x99);
}

TEST(MoviePlayerVdp, ShownPageBeforeALateFlipIsTheOldOne) {
  const Bytes stream = {0x3E, 0x3F, 0xD3, 0x9B};  // flip to page 1, ends at T 21
  auto played = std::make_unique<PlayedMovie>();
  setMovieBytes(played->movie, makeMovieFile(concat({stream, kMovieEnd})));
  MoviePlayer& p = *played->player;
  ASSERT_TRUE(openMoviePlayer(p, played->movie));
  playUntil(p, 2 * 10);
  EXPECT_EQ(p.now, 21);
  EXPECT_EQ(shownPageAt(p, 2 * 10), 0u);
  EXPECT_EQ(shownPageAt(p, 2 * 21), kPage1Base);
}

TEST(MoviePlayerBreaches, EachBreachOfTheContractIsFound) {
  const Bytes sample = {0x3E, 0x80, 0xD3, 0xA4};
  Bytes misplaced_jump = {0x00, 0xC3, 0x00, 0x94};  // a plain tail at bytes 0 to 3
  Bytes after_misplaced = misplaced_jump;
  after_misplaced.resize(kSectorBytes, 0x76);  // the player skips the rest (HALTs) of the sector
  Bytes no_tail(kSectorTailOffset + 2, 0x00);  // NOPs run into the tail bytes
  // The stream starts at the retrace below the picture: 51 lines on, the VDP draws the
  // picture's second line.
  SectorWriter late_flip;
  addWait(late_flip, 51 * kLineTStates);
  addItem(late_flip, {0x3E, kShowPage1, 0xD3, 0x9B});
  struct Case {
    const char* name;
    Bytes file;
    BreachKind kind;
    int64_t count;
    int64_t total;
    bool ended;
  } const kCases[] = {
      {"HALT", makeMovieFile(concat({sample, {0x76}, kMovieEnd})), BreachKind::UnknownInstruction, 1, 2, false},
      {"OUT (98h),A", makeMovieFile(concat({{0x3E, 0x00, 0xD3, 0x98}, kMovieEnd})), BreachKind::UnknownInstruction, 1, 2, true},  // and it writes page 0
      {"JP elsewhere", makeMovieFile(concat({{0xC3, 0x00, 0x40}, kMovieEnd})), BreachKind::UnknownInstruction, 1, 2, false},
      {"port 80h", makeMovieFile(concat({{0x3E, 0x00, 0xD3, 0x80}, kMovieEnd})), BreachKind::ForbiddenPort, 1, 1, true},
      {"write into page 0", makeMovieFile(concat({{0x3E, 0x00, 0xD3, 0x99, 0x3E, 0x40, 0xD3, 0x99, 0xED, 0xA3, 0x01, 0xED, 0x59}, kMovieEnd})), BreachKind::ShownPageWrite, 2, 2, true},
      {"flip value 20h", makeMovieFile(concat({{0x3E, 0x20, 0xD3, 0x9B}, kMovieEnd})), BreachKind::BadPageFlip, 1, 1, true},
      {"flip in the picture", makeMovieFile(endStream(late_flip)), BreachKind::FlipInPicture, 1, 1, true},
      {"tail at bytes 0-3", makeMovieFile(concat({after_misplaced, kMovieEnd})), BreachKind::MisplacedTail, 1, 1, true},
      // NOPs at 508 and 509, then the JP 9003h at 510: three instructions in the tail bytes.
      {"no tail at 508", makeMovieFile(concat({no_tail, kMovieEnd})), BreachKind::MisplacedTail, 3, 3, true},
      {"no final jump", makeMovieFile(sample), BreachKind::NoFinalJump, 1, 2, false},
      {"read past the end", makeMovieFile(concat({sample, {0xED, 0xA3}})), BreachKind::ReadPastEnd, 1, 3, false},  // and the OUTI writes page 0
      {"bytes after the end", makeMovieFile(concat({kMovieEnd, sample})), BreachKind::EarlyMovieEnd, 1, 1, true},
      // The misplaced tail sends the player to the next sector, which the file does not
      // reach: the player stops there without reading beyond the file.
      {"tail into a missing sector", makeMovieFile(concat({misplaced_jump, sample, kMovieEnd})), BreachKind::ReadPastEnd, 1, 3, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto played = playMovieFile(c.file);
    const MoviePlayer& p = *played->player;
    EXPECT_EQ(breachCount(p, c.kind), c.count);
    EXPECT_EQ(p.breaches.total, c.total) << describeBreach(p.breaches.listed[0]);
    EXPECT_EQ(p.ended, c.ended);
  }
}

TEST(MoviePlayerBreaches, WritesOutsideTheShownPictureAreAllowed) {
  const Bytes stream = {
      0x3E, 0x03, 0xD3, 0x99,  // LD A,03h; OUT (99h),A
      0x3E, 0x8E, 0xD3, 0x99,  // register 14 = 3: bank 3 of page 0
      0x3E, 0x00, 0xD3, 0x99,  // address bits 7-0 = 00h
      0x3E, 0x54, 0xD3, 0x99,  // bits 13-8 = 14h, write: D400h, past page 0's picture
      0xED, 0xA3, 0x01,        // OUTI 01h
  };
  const auto played = playStream(concat({stream, kMovieEnd}));
  EXPECT_EQ(played->player->breaches.total, 0);
  EXPECT_EQ(played->player->vdp.vram[0xD400], 0x01);
}

TEST(MoviePlayerBreaches, UnknownSetupRoutineIsABreachAndShowsScreen8) {
  Bytes file = makeMovieFile(kMovieEnd);
  file[kSetupRoutineOffset] = 0x00;
  const auto played = playMovieFile(file);
  EXPECT_EQ(breachCount(*played->player, BreachKind::UnknownSetupRoutine), 1);
  EXPECT_EQ(played->movie.mode, ScreenMode::Screen8);
}

TEST(MoviePlayerBreaches, AStepThatReadsNoByteCannotRunForever) {
  // A stack whose every word returns into the delay routine would run it forever without
  // reading a byte of the file; the player stops it once its steps outrun the bytes read.
  auto played = std::make_unique<PlayedMovie>();
  setMovieBytes(played->movie, makeMovieFile(kMovieEnd));
  MoviePlayer& p = *played->player;
  ASSERT_TRUE(openMoviePlayer(p, played->movie));
  for (size_t i = 0; i < p.ram.size(); i += 2) {
    p.ram[i] = kDelayRoutine & 0xFF;
    p.ram[i + 1] = kDelayRoutine >> 8;
  }
  z80ex_set_reg(p.cpu.get(), regPC, kDelayRoutine);
  playToEnd(p);
  EXPECT_TRUE(p.stopped);
  EXPECT_EQ(breachCount(p, BreachKind::RunawayStream), 1);
  EXPECT_LE(p.steps, 4);
}

// ---- Block commands ------------------------------------------------------------------------

/// The whole first picture, page 0, copied into page 1.
constexpr BlockCommand kCopyPicture = {
    .kind = BlockCommandKind::Hmmm, .dy = kPage1FirstLine, .nx = kPageWidth, .ny = kPageHeight};
/// A small copy within page 1, columns 8-23 of lines 400-407 to the corner of page 1.
constexpr BlockCommand kSmallCopy = {
    .kind = BlockCommandKind::Hmmm, .sx = 8, .sy = 400, .dy = kPage1FirstLine, .nx = 16, .ny = 8};
/// A fill of columns 4-11 of lines 100-299: into page 0's picture.
constexpr BlockCommand kFillIntoPage0 = {
    .kind = BlockCommandKind::Hmmv, .dx = 4, .dy = 100, .nx = 8, .ny = 200};

void addCommand(SectorWriter& w, const BlockCommand& command) {
  addBlockCommand(w, commandRegisterValues(command));
}

void addFlipToPage1(SectorWriter& w) { addItem(w, {0x3E, kShowPage1, 0xD3, 0x9B}); }

TEST(MoviePlayerBlockCommands, ACopyFromTheShownPageShowsOnceItsBoundHasPassed) {
  constexpr BlockCommand fill = {
      .kind = BlockCommandKind::Hmmv, .dx = 200, .dy = 300, .nx = 16, .ny = 4, .colour = 0xC3};
  // The flip waits beyond the fill's bound for the blanking below the next picture (a line
  // into it: the wait is made of whole delays).
  auto stream = [&](int64_t wait_for_blanking) {
    SectorWriter w;
    addSpritesOff(w);
    addCommand(w, kCopyPicture);
    addWait(w, playedCommandTStates(kCopyPicture));
    addCommand(w, fill);
    addWait(w, playedCommandTStates(fill) + wait_for_blanking);
    addFlipToPage1(w);
    addItem(w, {0xC3, 0x00, 0x96});  // JP 9600h
    return endStream(w);
  };
  const int64_t flip_in_field =
      playStream(stream(0))->player->flips.at(0).time % k60HzField.t_states;
  const auto played = playStream(stream(k60HzField.t_states - flip_in_field + kLineTStates));
  const MoviePlayer& p = *played->player;
  EXPECT_EQ(p.breaches.total, 0) << describeBreach(p.breaches.listed[0]);
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.commands_run, (std::array<int64_t, kBlockCommandKinds>{1, 1, 0}));
  ASSERT_EQ(p.flip_count, 1);
  EXPECT_EQ(p.flips[0].value, kShowPage1);
  EXPECT_EQ(shownPageBase(p.vdp), kPage1Base);
  // Page 1 shows the first picture, with the fill over lines 44 to 47.
  Bytes expected = patternPicture();
  for (int y = 44; y < 48; ++y) std::fill_n(expected.begin() + y * kPageWidth + 200, 16, 0xC3);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.vdp.vram.begin() + kPage1Base));
}

TEST(MoviePlayerBlockCommands, AWriteThroughPort9BToAnotherRegisterIsNoFlip) {
  SectorWriter w;
  addRegisterWrite(w, 17, 0x87);         // port 9Bh at register 7, no auto-increment
  addItem(w, {0x3E, 0x20, 0xD3, 0x9B});  // border colour 20h: no flip of value 20h
  addRegisterWrite(w, 17, kIndirectToRegister2);
  addFlipToPage1(w);
  const auto played = playStream(endStream(w));
  const MoviePlayer& p = *played->player;
  EXPECT_EQ(p.vdp.registers[7], 0x20);
  ASSERT_EQ(p.flip_count, 1);
  ASSERT_EQ(p.flips.size(), 1u);
  EXPECT_EQ(p.flips[0].value, kShowPage1);
  EXPECT_EQ(p.flips[0].offset, kStreamOffset + 4 * 5 + 2);  // the OUT of the sixth item
  EXPECT_EQ(p.breaches.total, 0) << describeBreach(p.breaches.listed[0]);
}

TEST(MoviePlayerBlockCommands, EachBreachOfTheCommandEngineIsFound) {
  struct Case {
    const char* name;
    void (*stream)(SectorWriter&);
    BreachKind kind;
    int64_t count;
    int64_t total;
    int64_t commands_run;
  } const kCases[] = {
      {"a logical copy, LMMM", [](SectorWriter& w) {
         CommandRegisters r = commandRegisterValues(kSmallCopy);
         r[kCommandRegisterCount - 1] = 0x90;
         addBlockCommand(w, r);
       }, BreachKind::UnknownBlockCommand, 1, 1, 0},
      {"past the right edge", [](SectorWriter& w) {
         addCommand(w, {.kind = BlockCommandKind::Hmmm, .sy = 300, .dx = 250, .dy = 256, .nx = 10});
       }, BreachKind::CommandOutsideVram, 1, 1, 0},
      {"NY of 0", [](SectorWriter& w) {
         addCommand(w, {.kind = BlockCommandKind::Hmmv, .dy = 256, .ny = 0});
       }, BreachKind::CommandOutsideVram, 1, 1, 0},
      {"a register written while it runs", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addRegisterWrite(w, 36, 0x00);
       }, BreachKind::CommandRegisterWhileBusy, 1, 1, 1},
      {"a command over a running one", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addCommand(w, kSmallCopy);  // all 15 of its writes
       }, BreachKind::CommandRegisterWhileBusy, 15, 15, 2},
      {"a write into its destination", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addWriteAddress(w, kPage1Base + 257);
         addItem(w, {0xED, 0xA3, 0x55});  // OUTI
       }, BreachKind::VramWriteWhileBusy, 1, 1, 1},
      {"a write into its source", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addWriteAddress(w, 407 * kBitmapWidth + 23);
         addItem(w, {0xED, 0xA3, 0x55});
       }, BreachKind::VramWriteWhileBusy, 1, 1, 1},
      {"a write beside it", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addWriteAddress(w, 400 * kBitmapWidth + 24);
         addItem(w, {0xED, 0xA3, 0x55});
       }, BreachKind::VramWriteWhileBusy, 0, 0, 1},
      {"a page flip while it runs", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addFlipToPage1(w);
       }, BreachKind::UnfinishedCommand, 1, 1, 1},
      {"a frame end while it runs", [](SectorWriter& w) {
         addCommand(w, kSmallCopy);
         addItem(w, {0xC3, 0x00, 0x96});
       }, BreachKind::UnfinishedCommand, 1, 1, 1},
      {"register 17 left at 47 at a frame end and the end", [](SectorWriter& w) {
         addRegisterWrite(w, 17, kFirstCommandRegister);
         for (uint8_t value : commandRegisterValues(kSmallCopy)) addItem(w, {0x3E, value, 0xD3, 0x9B});
         addWait(w, playedCommandTStates(kSmallCopy));
         addItem(w, {0xC3, 0x00, 0x96});
       }, BreachKind::IndirectNotAtPage, 2, 2, 1},
      {"a fill into the shown picture", [](SectorWriter& w) {
         addCommand(w, kFillIntoPage0);
       }, BreachKind::ShownPageWrite, 1, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SectorWriter w;
    addSpritesOff(w);
    c.stream(w);
    // The movie ends once any command has surely ended (TheBreachesTellWhatWasFound has
    // one that does not wait).
    addWait(w, playedCommandTStates(kCopyPicture));
    const auto played = playStream(endStream(w));
    const MoviePlayer& p = *played->player;
    EXPECT_EQ(breachCount(p, c.kind), c.count);
    EXPECT_EQ(p.breaches.total, c.total) << describeBreach(p.breaches.listed[0]);
    EXPECT_EQ(p.commands_run[0] + p.commands_run[1] + p.commands_run[2], c.commands_run);
    EXPECT_TRUE(p.ended);
  }
}

TEST(MoviePlayerBlockCommands, ACommandWithTheSpritesOnIsABreachAndStillRuns) {
  SectorWriter w;
  addCommand(w, kCopyPicture);
  addWait(w, playedCommandTStates(kCopyPicture));
  const auto played = playStream(endStream(w));
  const MoviePlayer& p = *played->player;
  EXPECT_EQ(breachCount(p, BreachKind::CommandWithSprites), 1);
  EXPECT_EQ(p.breaches.total, 1);
  EXPECT_EQ(p.commands_run[0], 1);
  EXPECT_EQ(p.vdp.vram[kPage1Base + 1], patternPicture()[1]);
}

TEST(MoviePlayerBlockCommands, TheBreachesTellWhatWasFound) {
  // A fill of the shown picture from (4, 100) is noted at its first address; the movie end
  // comes before the fill's bound.
  SectorWriter w;
  addSpritesOff(w);
  addCommand(w, kFillIntoPage0);
  const auto played = playStream(endStream(w));
  const MoviePlayer& p = *played->player;
  ASSERT_EQ(p.breaches.listed_count, 2);
  const std::string shown = describeBreach(p.breaches.listed[0]);
  EXPECT_TRUE(shown.starts_with("VRAM write into the shown page at address 0x06404,")) << shown;
  const Breach& end = p.breaches.listed[1];
  EXPECT_EQ(end.kind, BreachKind::UnfinishedCommand);
  const std::string unfinished = describeBreach(end);
  EXPECT_TRUE(unfinished.starts_with("movie end (JP 0x9003) at offset")) << unfinished;
  EXPECT_EQ(end.detail >> kEventShift, kMovieEndEvent);
  // The bound runs from the end of the OUT to register 46; register 17's two writes have
  // taken 42 T-states of it by the JP.
  EXPECT_EQ(end.detail & ((1u << kEventShift) - 1),
            static_cast<uint32_t>(playedCommandTStates(kFillIntoPage0) - 2 * 21));
}

}  // namespace
