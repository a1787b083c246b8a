#include "encoder/stream_packer.h"

#include <utility>

namespace {

// When a sample is due this close, the tail plays it: the player's sector change takes
// longer than the time left, and a sample after the tail would come late.
constexpr int kSampleTailGapTStates = 176;

bool isAudioSample(const ItemBytes& item) {
  const ItemBytes& form = itemForm(ItemKind::AudioSample).bytes;
  return item[0] == form[0] && item[2] == form[2] && item[3] == form[3];
}

void appendBytes(StreamPacker& packer, const uint8_t* bytes, int count) {
  std::memcpy(packer.frame_bytes + packer.write_pos, bytes, static_cast<size_t>(count));
  packer.write_pos += count;
}

}  // namespace

StreamPacker closeSectorAndAppend(StreamPacker packer, const ItemBytes& item, int length) {
  // The unused end of the sector is NOPs, which the Z80 runs through to the tail.
  static constexpr uint8_t kFill[kSectorTailBytes] = {};
  const int fill = kSectorPayloadBytes - packer.sector_pos;
  appendBytes(packer, kFill, fill);
  ItemBytes first_item = item;
  // The fill's own time does not enter the choice of tail.
  const int64_t gap = packer.clock.deadline - packer.clock.now;
  if (gap > kSampleTailGapTStates) {
    appendBytes(packer, kPlainTail.data(), kSectorTailBytes);
    packer.clock.now += itemForm(ItemKind::Nop).t_states * fill + kPlainTailTStates;
  } else {
    ItemBytes tail = kSampleTail;
    tail[kSampleTailSampleIndex] = takeSample(packer);
    if (isAudioSample(item)) {
      // The tail plays before the item, so it takes the item's (earlier) sample and the
      // item the one just read: the samples stay in track order.
      const int operand = itemForm(ItemKind::AudioSample).operand_index;
      std::swap(tail[kSampleTailSampleIndex], first_item[operand]);
    }
    appendBytes(packer, tail.data(), kSectorTailBytes);
    logSample(packer,
              packer.clock.now + itemForm(ItemKind::Nop).t_states * fill + kSampleTailSendTStates,
              packer.write_pos - kSectorTailBytes + kSampleTailSampleIndex);
    packer.clock.deadline += kSamplePeriodTStates;
    packer.clock.now += itemForm(ItemKind::Nop).t_states * fill + kSampleTailTStates;
  }
  packer.sector_pos = 0;
  appendItem(packer, first_item, length);
  return packer;
}
