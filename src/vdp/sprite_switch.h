// The sprites, and what they take from the CPU's and the command engine's VRAM accesses.
//
// The V9938 and the V9958 share each display line's VRAM access slots between the picture,
// the sprites, the CPU and the command engine. In the bitmap modes a line leaves the CPU and
// the engine 31 slots with the sprites on and 88 with them off (154 with the display off or in
// the vertical blanking), whether or not any sprite is shown: what costs is register 8's
// bit 1 clear. A CPU write waits for a slot at least 16 memory cycles after it reaches the
// arbiter, and only one write can wait: a write that comes while another waits is lost,
// though its byte still replaces the data register, so that the waiting write stores the
// later byte. openMSX's team measured pairs of OUTs to port 0x98 on real machines in 2026
// (FS-A1GT, NMS 8250 with a V9958, HB-F700D): 14 or 15 T-states apart, with the sprites off,
// they fail only in windows of 2 to 3 of the 228 phases of a line, with the sprites on in
// 19 to 25 % of them. The usual failure writes the second byte at both addresses; near a
// window's edge a byte is left unwritten, and with the sprites on a write is lost. From 19
// T-states apart nothing failed in any bitmap mode. A stream's runs of OUT (C),E are 15 T-states apart (14
// on a machine without an MSX-ENGINE), and the command engine is timed with the sprites off,
// so a stream that writes VRAM relies on the sprites being off.
#pragma once

#include <cstdint>

/// Mode register 1 of the V9938 family (SPD, VR, TP, CB bits).
constexpr int kSpriteRegister = 8;

/// Register 8 with the sprites off (SPD) and VRAM of 64 Kbit chips (VR), as MSX2+ machines
/// set it up and the stream writes it: every other bit as the common set-up has it.
constexpr uint8_t kRegister8SpritesOff = 0x0A;
/// SPD: set, the sprites are off.
constexpr uint8_t kRegister8SpritesDisabled = 0x02;
