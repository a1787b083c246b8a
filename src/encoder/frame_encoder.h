// The frame difference encoder: the Z80 code that turns the hidden VRAM page's picture into
// the new one.
//
// The two pictures are walked in address order. Every run of changed bytes gets the VDP's
// VRAM write address once, then its bytes go to the data port one by one while the VDP's
// address counts up by itself. Each byte takes one of three forms, chosen by fixed local
// rules: OUTI with the byte as data, OUT (C),E with E already holding it, or LD E first when
// the next byte has the same value.
#pragma once

#include <cstdint>
#include <span>

#include "encoder/stream_packer.h"
#include "picture/vram_image.h"

/// A picture buffer of the run: the 54272 picture bytes and 4 zero spare bytes, which the
/// look-ahead of the byte rules reaches at the end of the picture.
using PictureBuffer = std::span<const uint8_t, kPictureBufferBytes>;

/// VRAM address bits 16-14 are held in VDP register 14; no value known yet.
constexpr uint8_t kNoBank = 0xFF;
/// E holds no known value.
constexpr int kNoEValue = 256;

struct FrameEncoder {
  /// The value known to be in the Z80's E register (0 to 255), or kNoEValue.
  int e_value = kNoEValue;
  /// The encoder's record of VDP register 14: page * 4 + bits 15-14 of the picture
  /// position where the stream's last VRAM write left the address; kNoBank for none.
  uint8_t bank = kNoBank;
};

/// The value of register 14 that reaches picture position in page: page * 4 + bits 15-14.
uint8_t bankOf(int page, int position);

/// The first position from p on where the pictures differ, or kVramImageBytes.
int firstChangeFrom(PictureBuffer hidden, PictureBuffer next, int p);

/// Sets the VDP's VRAM write address to picture position in page, with register 14 only when
/// its bank differs from the encoder's record. The record is the caller's to update.
void setWriteAddress(FrameEncoder& encoder, StreamPacker& packer, int page, int position);

/// Writes byte q of next to the VDP's current address, in the cheapest form that the local
/// rules allow; they look at next[q + 1] and at hidden and next up to q + 3.
void writeRunByte(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden,
                  PictureBuffer next, int q);

/// Emits the code that rewrites page (0 or 1) from hidden_picture into new_picture, until the
/// picture is done or the clock has passed frame_target (T-states) outside a run. The caller
/// compares the clock with frame_target afterwards.
void encodeFrame(FrameEncoder& encoder, StreamPacker& packer, PictureBuffer hidden_picture,
                 PictureBuffer new_picture, int page, double frame_target);

/// encodeFrame for a frame that is committed or dropped right after: gives up as soon as the
/// clock has passed frame_target, inside a run too. A late frame is dropped and all its code
/// with it, so nothing after that moment could reach the movie; a frame in time gets exactly
/// the code of encodeFrame. Returns true when the frame is in time.
bool encodeFrameUnlessLate(FrameEncoder& encoder, StreamPacker& packer,
                           PictureBuffer hidden_picture, PictureBuffer new_picture, int page,
                           double frame_target);
