/*
 * Sends the settings' sprite switch through the packer as ordinary items, then commits it to the
 * stream.
 */
#include "encoder/stream_start.h"

#include "vdp/sprite_switch.h"

bool streamTurnsSpritesOff(const ConversionSettings& settings) {
  return settings.hq || settings.blit || msxVdpWait(settings.msx_model) != kDefaultVdpWait ||
         settings.video_field != k60HzField;
}

void emitSpritesOff(StreamPacker& packer) {
  // Goes out as two items, 0x0A and then 0x88.
  emitRegisterWrite(packer, kSpriteRegister, kRegister8SpritesOff);
}

void emitStreamStart(MovieStream& stream, const ConversionSettings& settings) {
  if (!streamTurnsSpritesOff(settings)) return;
  emitSpritesOff(stream.packer);
  commitStreamStart(stream);
}
