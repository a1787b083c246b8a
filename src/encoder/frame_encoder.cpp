#include "encoder/frame_encoder.h"

#include <bit>
#include <cstring>

namespace {

// VDP control port sequences of the V9938 family.
constexpr int kVramWriteFlag = 0x40;       // with address bits 13-8: a write address
constexpr uint8_t kRegister14Write = 0x8E;  // 0x80 + 14, after the value
constexpr int kBankShift = 14;              // register 14 holds address bits 16-14

// Three unchanged bytes in a row are cheaper to skip with a new address than to rewrite.
constexpr int kRunEndUnchanged = 3;

bool unchangedFrom(PictureBuffer hidden, PictureBuffer next, int first, int count) {
  for (int i = first; i < first + count; ++i)
    if (next[i] != hidden[i]) return false;
  return true;
}

// The last item in frame_bytes is an OUTI with its data byte. Right after one, the VDP needs
// a moment before it takes the next write, which OUT (C),E would give it too soon.
bool lastItemIsOuti(const StreamPacker& packer) {
  const ItemBytes& outi = itemForm(ItemKind::OutiData).bytes;
  const int pos = packer.write_pos;
  return pos >= 3 && packer.frame_bytes[pos - 3] == outi[0] &&
         packer.frame_bytes[pos - 2] == outi[1];
}

}  // namespace

uint8_t bankOf(int page, int position) {
  return static_cast<uint8_t>(page * 4 + ((position >> kBankShift) & 3));
}

// Eight bytes at a time: in most frames most of the picture stays as it was.
int firstChangeFrom(PictureBuffer hidden, PictureBuffer next, int p) {
  constexpr int kWordBytes = 8;
  for (; p + kWordBytes <= kVramImageBytes; p += kWordBytes) {
    uint64_t hidden_word;
    uint64_t next_word;
    std::memcpy(&hidden_word, hidden.data() + p, kWordBytes);
    std::memcpy(&next_word, next.data() + p, kWordBytes);
    const uint64_t differing = hidden_word ^ next_word;
    if (differing == 0) continue;
    // The lowest-addressed differing byte: the low end of the word on a little-endian machine.
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(differing)
                                                               : std::countl_zero(differing);
    return p + bit / 8;
  }
  while (p < kVramImageBytes && next[p] == hidden[p]) ++p;
  return p;
}

void setWriteAddress(FrameEncoder& encoder, StreamPacker& packer, int page, int position) {
  emitItem(packer, ItemKind::VdpControlWrite, static_cast<uint8_t>(position & 0xFF));
  emitItem(packer, ItemKind::VdpControlWrite,
           static_cast<uint8_t>(((position >> 8) & 0x3F) | kVramWriteFlag));
  const uint8_t bank = bankOf(page, position);
  if (bank != encoder.bank) {
    emitItem(packer, ItemKind::VdpControlWrite, bank);
    emitItem(packer, ItemKind::VdpControlWrite, kRegister14Write);
  }
}

void writeRunByte(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden,
                  PictureBuffer next, int q) {
  const uint8_t v = next[q];
  const uint8_t u = next[q + 1];
  if (v == encoder.e_value) {
    if (!lastItemIsOuti(packer)) {
      emitItem(packer, ItemKind::WriteE);
    } else if (u != v || unchangedFrom(hidden, next, q + 1, kRunEndUnchanged)) {
      // E is of no further use here, so OUTI costs less than a NOP and OUT (C),E.
      emitItem(packer, ItemKind::OutiData, v);
    } else {
      emitItem(packer, ItemKind::Nop);
      emitItem(packer, ItemKind::WriteE);
    }
  } else if (u == v) {
    emitItem(packer, ItemKind::LoadE, v);
    emitItem(packer, ItemKind::WriteE);
    encoder.e_value = v;
  } else {
    emitItem(packer, ItemKind::OutiData, v);
  }
}

namespace {

bool isLate(const StreamPacker& packer, double frame_target) {
  return static_cast<double>(packer.clock.now) > frame_target;
}

// Writes the run that starts at p; returns the position after it (kVramImageBytes at the
// picture's end). No time check inside, unless give_up_when_late: a started run is finished.
int writeRunBytes(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden,
                  PictureBuffer next, int page, int p, double frame_target,
                  bool give_up_when_late) {
  setWriteAddress(encoder, packer, page, p);
  for (int q = p; q < kVramImageBytes; ++q) {
    if (unchangedFrom(hidden, next, q, kRunEndUnchanged)) return q;
    writeRunByte(encoder, packer, hidden, next, q);
    // The VDP's address has moved on to q + 1, register 14 with it across a 16 KiB boundary.
    encoder.bank = bankOf(page, q + 1);
    if (give_up_when_late && isLate(packer, frame_target)) return kVramImageBytes;
  }
  return kVramImageBytes;
}

// The run is written on copies of the encoder and the packer: the compiler can keep them in
// registers, where the stores of the code bytes (which may alias anything in memory) do not
// force it to read them back after every item.
int writeRun(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden,
             PictureBuffer next, int page, int p, double frame_target, bool give_up_when_late) {
  FrameEncoder run_encoder = encoder;
  StreamPacker run_packer = packer;
  const int end = writeRunBytes(run_encoder, run_packer, hidden, next, page, p, frame_target,
                                give_up_when_late);
  encoder = run_encoder;
  packer = run_packer;
  return end;
}

void encodeRuns(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden_picture,
                PictureBuffer new_picture, int page, double frame_target, bool give_up_when_late) {
  encoder.e_value = kNoEValue;
  int p = 0;
  // The clock stands still over unchanged bytes, so the time check before each of them gives
  // what the check before the next run gives.
  while (p < kVramImageBytes) {
    if (isLate(packer, frame_target)) return;
    p = firstChangeFrom(hidden_picture, new_picture, p);
    if (p == kVramImageBytes) return;
    p = writeRun(encoder, packer, hidden_picture, new_picture, page, p, frame_target,
                 give_up_when_late);
  }
}

}  // namespace

void encodeFrame(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden_picture,
                 PictureBuffer new_picture, int page, double frame_target) {
  encodeRuns(encoder, packer, hidden_picture, new_picture, page, frame_target, false);
}

bool encodeFrameUnlessLate(FrameEncoder& encoder, StreamPacker& packer,
                           PictureBuffer hidden_picture, PictureBuffer new_picture, int page,
                           double frame_target) {
  encodeRuns(encoder, packer, hidden_picture, new_picture, page, frame_target, true);
  return !isLate(packer, frame_target);
}
