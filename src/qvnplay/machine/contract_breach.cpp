/*
 * Turns a breach record into a line of text for the reader. describeBreach picks the wording by
 * kind and takes detail apart, whose layout changes with the kind. The shifts and masks here must
 * match what movie_player.cpp packs when it calls noteBreach, so a change of layout has to be made
 * on both sides.
 */
#include "qvnplay/machine/contract_breach.h"

#include <cstdio>

namespace {

/// The event of an UnfinishedCommand breach, from the high byte of its detail.
const char* unfinishedEvent(unsigned event) {
  switch (event) {
    case kFlipEvent: return "page flip";
    case kFrameEndEvent: return "frame end (JP 0x9600)";
    // kMovieEndEvent has no case of its own and lands here.
    default: return "movie end (JP 0x9003)";
  }
}

}  // namespace

// The text is written nowhere but in the cases, so a new BreachKind needs one here. snprintf cuts
// a line that would outgrow the buffer and still ends it with a zero.
std::string describeBreach(const Breach& breach) {
  char text[200];
  // int64_t is long on some platforms and long long on others; the casts make the values fit %lld
  // on both.
  const long long time = static_cast<long long>(breach.time);
  const long long offset = static_cast<long long>(breach.offset);
  const unsigned detail = breach.detail;
  switch (breach.kind) {
    // The first byte sits highest: detail 0xED4700 prints as bytes ED 47 00.
    case BreachKind::UnknownInstruction:
      std::snprintf(text, sizeof text,
                    "instruction outside the vocabulary at offset %lld (T %lld): bytes %02X %02X %02X",
                    offset, time, (detail >> 16) & 0xFF, (detail >> 8) & 0xFF, detail & 0xFF);
      break;
    case BreachKind::BadPageFlip:
      std::snprintf(text, sizeof text,
                    "page flip with value 0x%02X at offset %lld (T %lld)", detail, offset, time);
      break;
    case BreachKind::ForbiddenPort:
      std::snprintf(text, sizeof text, "write to port 0x%02X at offset %lld (T %lld)", detail,
                    offset, time);
      break;
    case BreachKind::ShownPageWrite:
      std::snprintf(text, sizeof text,
                    "VRAM write into the shown page at address 0x%05X, offset %lld (T %lld)",
                    detail, offset, time);
      break;
    case BreachKind::MisplacedTail:
      // Two checks note this kind. The one for an instruction running into the tail bytes passes
      // the sector byte alone, so the high half is 0: detail 507 is an instruction at byte 507.
      // The one for a misplaced jump puts the routine's address in the high half: 0x94000010 reads
      // as JP 0x9400 at sector byte 16.
      if ((detail >> 16) == 0) {
        std::snprintf(text, sizeof text,
                      "instruction at sector byte %u reaches into the tail bytes 508 to 511 "
                      "(offset %lld, T %lld)",
                      detail, offset, time);
        break;
      }
      std::snprintf(text, sizeof text,
                    "sector tail JP 0x%04X at sector byte %lld, not at 508 to 511 (offset %lld, T %lld)",
                    detail >> 16, static_cast<long long>(detail & 0xFFFF), offset, time);
      break;
    case BreachKind::ReadPastEnd:
      std::snprintf(text, sizeof text, "read past the end of the file at offset %lld (T %lld)",
                    offset, time);
      break;
    // The address is that of a stray read or of the code about to run. For stray code the offset
    // is the stream's read position, not an instruction's place, hence "near" in the text.
    case BreachKind::OutsideWindow:
      std::snprintf(text, sizeof text,
                    "access at address 0x%04X outside the read window, near offset %lld (T %lld)",
                    detail, offset, time);
      break;
    case BreachKind::NoFinalJump:
      std::snprintf(text, sizeof text, "the file does not end with JP 0x9003 (stopped at offset %lld)",
                    offset);
      break;
    case BreachKind::EarlyMovieEnd:
      std::snprintf(text, sizeof text,
                    "JP 0x9003 at offset %lld (T %lld) with %u bytes of the file after it", offset,
                    time, detail);
      break;
    // Noted when the player opens, before the stream runs, so there is no useful time to print.
    case BreachKind::UnknownSetupRoutine:
      std::snprintf(text, sizeof text,
                    "header set-up routine is neither the screen 12 routine nor RET (first byte 0x%02X)",
                    detail);
      break;
    case BreachKind::RunawayStream:
      std::snprintf(text, sizeof text,
                    "the stream runs more steps than its bytes allow, stopped near offset %lld "
                    "(T %lld)",
                    offset, time);
      break;
    case BreachKind::UnknownBlockCommand:
      std::snprintf(text, sizeof text,
                    "block command 0x%02X is not HMMM, HMMV or YMMM, not run (offset %lld, T %lld)",
                    detail, offset, time);
      break;
    case BreachKind::CommandOutsideVram:
      std::snprintf(text, sizeof text,
                    "block command 0x%02X reaches outside the 256 x 512 bitmap, not run "
                    "(offset %lld, T %lld)",
                    detail, offset, time);
      break;
    case BreachKind::CommandWithSprites:
      std::snprintf(text, sizeof text,
                    "block command started with the sprites on (register 8 = 0x%02X) at offset "
                    "%lld (T %lld)",
                    detail, offset, time);
      break;
    case BreachKind::CommandRegisterWhileBusy:
      std::snprintf(text, sizeof text,
                    "write to register %u while a block command runs, offset %lld (T %lld)", detail,
                    offset, time);
      break;
    case BreachKind::VramWriteWhileBusy:
      std::snprintf(text, sizeof text,
                    "VRAM write at address 0x%05X into the rectangles of a running block "
                    "command, offset %lld (T %lld)",
                    detail, offset, time);
      break;
    case BreachKind::UnfinishedCommand:
      // Bits 31-24 name the event and the low 24 bits hold the T-states left: 0x9B0003E8 gives
      // "page flip" and 1000. The player caps the count at 24 bits, so a longer wait shows as
      // 16777215.
      std::snprintf(text, sizeof text,
                    "%s at offset %lld (T %lld), %u T-states before the block command has surely "
                    "ended",
                    unfinishedEvent(detail >> kEventShift), offset, time,
                    detail & ((1u << kEventShift) - 1));
      break;
    // The routine's address lies above the register's byte: 0x960083 reads as register 17 = 0x83
    // at JP 0x9600.
    case BreachKind::IndirectNotAtPage:
      std::snprintf(text, sizeof text,
                    "register 17 is 0x%02X, not 0x82, at JP 0x%04X at offset %lld (T %lld)",
                    detail & 0xFF, detail >> 8, offset, time);
      break;
    case BreachKind::FlipInPicture:
      std::snprintf(text, sizeof text,
                    "page flip inside the picture at line %u, offset %lld (T %lld)", detail,
                    offset, time);
      break;
  }
  return text;
}
