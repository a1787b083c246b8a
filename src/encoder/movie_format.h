// The movie file as the MSX player runs it: layout, header sector, the Z80 instructions that
// the stream is made of, and the player routines that the stream enters.
//
// The cartridge presents the file through a sequential read window: every read inside the
// window, opcode fetch or data read alike, returns the next byte of the file. The Z80 runs
// the stream in place, so the stream is machine code whose time the encoder knows exactly.
// Every cost below is the Z80's documented T-state count plus one wait state per opcode fetch
// (M1) cycle, which the MSX inserts, plus one T-state for every instruction that writes a VDP
// port. The tails and the jumps into the player carry the times that the player guarantees
// for its routines.
#pragma once

#include <array>
#include <cstdint>

#include "vdp/video_field.h"

// File layout.
constexpr int kSectorBytes = 512;
constexpr int kHeaderOffset = 0;
constexpr int kFirstPictureOffset = 0x200;
/// The stream starts on a sector boundary after the header and the first picture (sector 107).
constexpr int kStreamOffset = 0xD600;  // 54784

// Header sector.
constexpr int kCommentOffset = 0;
constexpr int kCommentFieldBytes = 256;  // the text and its terminating zero
constexpr int kModeRoutineOffset = 256;
constexpr int kModeRoutineBytes = 11;

// Stream sectors: whole items in the first 508 bytes, then a tail that jumps into the player.
constexpr int kSectorPayloadBytes = 508;
constexpr int kSectorTailBytes = 4;

/// Time of one audio sample: the n-th sample is due 228 * n T-states after the stream's start.
constexpr int kSamplePeriodTStates = 228;
/// Z80 clock of the MSX, T-states per second.
constexpr double kZ80ClockHz = 3579545.0;

// Building blocks of the costs.
constexpr int kM1Wait = 1;    // the MSX's wait state on every opcode fetch
// The extra T-state of every write to a VDP port, as movies are charged by default; a movie
// made for another MSX model is charged that model's wait (itemTStates).
constexpr int kVdpWait = 1;
constexpr int kLdRN = 7 + kM1Wait;            // LD r,n
constexpr int kOutNA = 11 + kM1Wait;          // OUT (n),A
constexpr int kOutCR = 12 + 2 * kM1Wait;      // OUT (C),r (ED prefix: two fetches)
constexpr int kOuti = 16 + 2 * kM1Wait;       // OUTI
constexpr int kNop = 4 + kM1Wait;             // NOP
constexpr int kAddIxBc = 15 + 2 * kM1Wait;    // ADD IX,BC (DD prefix)
constexpr int kExSpHl = 19 + kM1Wait;         // EX (SP),HL

/// The kinds of item that the stream is made of.
enum class ItemKind : uint8_t {
  AudioSample,      // LD A,ss; OUT (0xA4),A
  VdpControlWrite,  // LD A,nn; OUT (0x99),A
  OutiData,         // OUTI, then the byte that its read through HL takes from the window
  LoadE,            // LD E,vv
  WriteE,           // OUT (C),E
  Nop,              // NOP
  Delay17,          // ADD IX,BC
  Delay40,          // EX (SP),HL; EX (SP),HL
  Delay189,         // CALL 0x9580
  PageFlip,         // LD A,nn; OUT (0x9B),A
  IndirectWrite,    // LD A,nn; OUT (0x9B),A into the register that register 17 names
  FrameEnd,         // JP 0x9600
  MovieEnd,         // JP 0x9003
};

/// An item's bytes; items are 1 to 4 bytes long.
using ItemBytes = std::array<uint8_t, 4>;

/// One instruction form: its bytes with the operand left zero, and its cost.
struct ItemForm {
  ItemBytes bytes;
  /// Bytes in the item.
  int length;
  /// Position of the operand byte (sample, VDP value, pixel), -1 for none.
  int operand_index;
  /// T-states from the item's first byte to the byte after it, player routines included,
  /// with the VDP wait of kVdpWait where the item writes a VDP port.
  int t_states;
  /// The item writes a VDP port, so its time depends on the machine's VDP wait.
  bool writes_vdp = false;
};

/// The instruction vocabulary, indexed by ItemKind.
inline constexpr ItemForm kItemForms[] = {
    /* AudioSample     */ {{0x3E, 0x00, 0xD3, 0xA4}, 4, 1, kLdRN + kOutNA},
    /* VdpControlWrite */ {{0x3E, 0x00, 0xD3, 0x99}, 4, 1, kLdRN + kOutNA + kVdpWait, true},
    /* OutiData        */ {{0xED, 0xA3, 0x00, 0x00}, 3, 2, kOuti + kVdpWait, true},
    /* LoadE           */ {{0x1E, 0x00, 0x00, 0x00}, 2, 1, kLdRN},
    /* WriteE          */ {{0xED, 0x59, 0x00, 0x00}, 2, -1, kOutCR + kVdpWait, true},
    /* Nop             */ {{0x00, 0x00, 0x00, 0x00}, 1, -1, kNop},
    /* Delay17         */ {{0xDD, 0x09, 0x00, 0x00}, 2, -1, kAddIxBc},
    /* Delay40         */ {{0xE3, 0xE3, 0x00, 0x00}, 2, -1, 2 * kExSpHl},
    // The player's delay routine takes what the CALL and its RET leave of 189.
    /* Delay189        */ {{0xCD, 0x80, 0x95, 0x00}, 3, -1, 189},
    /* PageFlip        */ {{0x3E, 0x00, 0xD3, 0x9B}, 4, 1, kLdRN + kOutNA + kVdpWait, true},
    /* IndirectWrite   */ {{0x3E, 0x00, 0xD3, 0x9B}, 4, 1, kLdRN + kOutNA + kVdpWait, true},
    // The player's frame-end work is charged with the jump.
    /* FrameEnd        */ {{0xC3, 0x00, 0x96, 0x00}, 3, -1, 53},
    // The movie is over; nothing is timed after it.
    /* MovieEnd        */ {{0xC3, 0x03, 0x90, 0x00}, 3, -1, 0},
};

constexpr const ItemForm& itemForm(ItemKind kind) { return kItemForms[static_cast<int>(kind)]; }

/// The item's T-states on a machine whose VDP ports take vdp_wait wait states.
constexpr int itemTStates(const ItemForm& form, int vdp_wait) {
  return form.writes_vdp ? form.t_states - kVdpWait + vdp_wait : form.t_states;
}

static_assert(itemForm(ItemKind::AudioSample).t_states == 20);
static_assert(itemForm(ItemKind::VdpControlWrite).t_states == 21);
static_assert(itemForm(ItemKind::OutiData).t_states == 19);
static_assert(itemForm(ItemKind::LoadE).t_states == 8);
static_assert(itemForm(ItemKind::WriteE).t_states == 15);
static_assert(itemForm(ItemKind::Nop).t_states == 5);
static_assert(itemForm(ItemKind::Delay17).t_states == 17);
static_assert(itemForm(ItemKind::Delay40).t_states == 40);
static_assert(itemForm(ItemKind::PageFlip).t_states == 21);
static_assert(sizeof kItemForms / sizeof kItemForms[0] == static_cast<int>(ItemKind::MovieEnd) + 1);

/// The two sector tails, at offsets 508 to 511 of every complete stream sector.
/// NOP; JP 0x9400: the player goes on with the next sector and sends no sample.
inline constexpr ItemBytes kPlainTail = {0x00, 0xC3, 0x00, 0x94};
constexpr int kPlainTailTStates = 167;
/// JP 0x9500, then a sample byte that the player reads through the window and sends to the
/// PCM port before it goes on with the next sector.
inline constexpr ItemBytes kSampleTail = {0xC3, 0x00, 0x95, 0x00};
constexpr int kSampleTailSampleIndex = 3;
constexpr int kSampleTailTStates = 182;
/// The player's routine sends the tail's sample as soon as a Z80 can: after the JP 0x9500
/// (10 + 1) its LD A,(HL) through the window (7 + 1), then the OUT, which starts here.
constexpr int kSampleTailSendTStates = 10 + kM1Wait + 7 + kM1Wait;

/// The end patch writes the address bytes of JP 0x9003 over those of the stream's last
/// JP 0x9600.
constexpr uint8_t kMovieEndAddressLow = 0x03;
constexpr uint8_t kMovieEndAddressHigh = 0x90;

/// VDP register 2 values that show page 0 or page 1 (page * 32 + 31).
constexpr uint8_t pageFlipValue(int page) { return static_cast<uint8_t>(page * 32 + 31); }

using HeaderSector = std::array<uint8_t, kSectorBytes>;

/// The 512 header bytes: the comment (null for none) in code page 932 with its terminating
/// zero in bytes 0 to 255, cut after the last whole character that leaves room for the zero,
/// and the mode set-up routine at 256 (screen 12 switches the V9958 to YJK; screen 8 returns).
HeaderSector buildHeaderSector(const wchar_t* comment, bool screen8);
