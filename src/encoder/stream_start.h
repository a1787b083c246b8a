// What the stream sets up itself in its first items, before the first frame's code: the
// sprites off, in every stream whose bytes are this converter's own.
//
// The default movie is the format as it stands: its bytes and its timing are those of the
// movie file's description, which says nothing of the sprites, and every player plays it so.
// The other streams are made by rules of our own: "/hq" and "/blit" write runs of OUT (C),E
// 15 T-states apart, and a movie for a model without an MSX-ENGINE ("/msx HB-F1XV") runs them
// 14 T-states apart. Real V9958s lose or double such writes in a fifth of a line's phases
// with the sprites on, and in 2 to 3 phases of 228 with them off (vdp/sprite_switch.h);
// "/blit"'s command engine is timed with them off. A player may leave the sprites on, so
// these streams turn them off themselves, once, before they write any VRAM.
#pragma once

#include "encoder/movie_stream.h"
#include "setup/settings.h"

/// True when the movie's stream turns the sprites off itself: "/hq", "/blit" and "/50hz", and
/// a model whose VDP ports wait otherwise than the default movie's.
bool streamTurnsSpritesOff(const ConversionSettings& settings);

/// Register 8 = 0x0A: the sprites off, every other bit as the common set-up has it.
void emitSpritesOff(StreamPacker& packer);

/// Emits the stream's own set-up for the settings (nothing for the default movie) after the
/// first sample, and makes it part of the stream, before any frame: a dropped frame goes
/// back to the end of it.
void emitStreamStart(MovieStream& stream, const ConversionSettings& settings);
