// The sector packer and the cycle clock: every item of the stream passes through here.
//
// Items are laid into 512-byte sectors: at most 508 bytes of whole items, then a 4-byte tail
// that jumps into the player, which fetches the next sector while the stream waits. Beside
// the bytes runs the clock: the T-states of the stream so far and the time at which the next
// audio sample is due. A sample is interleaved as soon as its OUT to the PCM port would start
// at or after its due time; a sector tail can carry a sample itself.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "encoder/movie_format.h"
#include "media/audio_track.h"

/// The stream's time in T-states, counted from its first byte. 64 bits, so that no movie is
/// too long for it.
struct CycleClock {
  /// T-states elapsed as far as the emitted bytes reach.
  int64_t now = 0;
  /// T-state at which the next audio sample is due.
  int64_t deadline = 0;
};

/// Where and when the samples of frame_bytes are sent, for the encoder that chooses their
/// values afterwards ("/hq"); the default encoder keeps none. Filled in the order the samples
/// are sent, which is the track's order; room for capacity samples, allocated by its owner.
struct SampleLog {
  /// T-state at which each sample's OUT to the PCM port starts.
  int64_t* times = nullptr;
  /// Offset in frame_bytes of each sample's value byte.
  int32_t* offsets = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  /// Samples sent while the log was full; they keep their values.
  int64_t lost = 0;
};

struct StreamPacker {
  /// The stream bytes of the frame being encoded; capacity bytes, owned by the run.
  uint8_t* frame_bytes = nullptr;
  int32_t capacity = 0;
  /// Bytes in frame_bytes.
  int32_t write_pos = 0;
  /// Bytes of items in the current stream sector (0 to 508); carries over between frames.
  int32_t sector_pos = 0;
  CycleClock clock;
  /// Index of the next sample to send; may lie outside the track, which then gives silence.
  int64_t sample_pos = 0;
  /// The sound track, unsigned 8-bit at the sample rate; read only.
  const uint8_t* samples = nullptr;
  int64_t sample_count = 0;
  /// Null unless the run chooses the values afterwards.
  SampleLog* sample_log = nullptr;
  /// Wait states of every instruction that writes a VDP port on the machine that the movie
  /// is made for.
  int32_t vdp_wait = kVdpWait;
};

/// The item's T-states on the packer's machine.
inline int itemTStates(const StreamPacker& packer, const ItemForm& form) {
  return itemTStates(form, packer.vdp_wait);
}

/// Room that frame_bytes must keep after write_pos for one more item: the fill, a tail and
/// the item, and the fixed 4-byte copy of the item.
constexpr int kItemRoomBytes = (kSectorTailBytes - 1) + kSectorTailBytes + 4;

/// Closes the full sector with fill and a tail, then appends the item as the first of the
/// next sector; gives the packer after that. The uncommon half of appendItem. The packer
/// goes in and comes out by value, so that a caller's packer that lives in registers over a
/// hot loop need never be put in memory for it.
[[nodiscard]] StreamPacker closeSectorAndAppend(StreamPacker packer, const ItemBytes& item,
                                                int length);

/// Appends one item of 1 to 4 bytes, closing the sector first when the item does not fit.
/// Does not charge the item's cost; a closed sector's fill and tail are charged.
inline void appendItem(StreamPacker& packer, const ItemBytes& item, int length) {
  assert(packer.write_pos + kItemRoomBytes <= packer.capacity);
  if (packer.sector_pos + length <= kSectorPayloadBytes) [[likely]] {
    // A fixed 4-byte copy: the bytes past the item are overwritten by the next one.
    std::memcpy(packer.frame_bytes + packer.write_pos, item.data(), item.size());
    packer.write_pos += length;
    packer.sector_pos += length;
    return;
  }
  packer = closeSectorAndAppend(packer, item, length);
}

/// The item's bytes with its operand put in (nothing for a form without one). Made as one
/// 32-bit word in a register: putting the byte into a copy in memory and reading the four
/// bytes back at once would stall the processor's store forwarding on every item.
inline ItemBytes itemWithOperand(const ItemForm& form, uint8_t operand) {
  if (form.operand_index < 0) return form.bytes;
  const int byte_shift = std::endian::native == std::endian::little ? form.operand_index
                                                                    : 3 - form.operand_index;
  // The form leaves its operand byte zero.
  const uint32_t word = std::bit_cast<uint32_t>(form.bytes) | uint32_t{operand} << (8 * byte_shift);
  return std::bit_cast<ItemBytes>(word);
}

/// The sample at sample_pos, silence beyond either end of the track; raises sample_pos.
inline uint8_t takeSample(StreamPacker& packer) {
  const int64_t pos = packer.sample_pos++;
  if (pos < 0 || pos >= packer.sample_count) return kSilenceSample;
  return packer.samples[pos];
}

/// Notes the sample whose value byte is at offset in frame_bytes and whose OUT starts at time.
inline void logSample(StreamPacker& packer, int64_t time, int32_t offset) {
  SampleLog* log = packer.sample_log;
  if (log == nullptr) [[likely]] return;
  if (log->count == log->capacity) {
    ++log->lost;
    return;
  }
  log->times[log->count] = time;
  log->offsets[log->count] = offset;
  ++log->count;
}

/// The LD A,s of a sample takes this long before its OUT reaches the port.
constexpr int kSampleLeadTStates = kLdRN;

/// Sends the next sample: LD A,s; OUT (0xA4),A.
inline void emitSample(StreamPacker& packer) {
  const ItemForm& form = itemForm(ItemKind::AudioSample);
  appendItem(packer, itemWithOperand(form, takeSample(packer)), form.length);
  // A sector closed by the item has charged its tail: the item starts at now.
  logSample(packer, packer.clock.now + kSampleLeadTStates,
            packer.write_pos - form.length + form.operand_index);
  packer.clock.deadline += kSamplePeriodTStates;
  packer.clock.now += form.t_states;
}

/// Sends the next sample if its OUT would start at or after its due time.
inline void emitSampleIfDue(StreamPacker& packer) {
  if (packer.clock.now + kSampleLeadTStates >= packer.clock.deadline) emitSample(packer);
}

/// Emits one item other than a sample, in the order that keeps the sound on time: the sample
/// check, the item, then its cost. operand is ignored by items without one.
inline void emitItem(StreamPacker& packer, ItemKind kind, uint8_t operand = 0) {
  const ItemForm& form = itemForm(kind);
  emitSampleIfDue(packer);
  appendItem(packer, itemWithOperand(form, operand), form.length);
  packer.clock.now += itemTStates(packer, form);
}

/// Writes value into VDP register number through the control port: the value, then 0x80 +
/// number.
inline void emitRegisterWrite(StreamPacker& packer, int number, uint8_t value) {
  constexpr uint8_t kRegisterWrite = 0x80;
  emitItem(packer, ItemKind::VdpControlWrite, value);
  emitItem(packer, ItemKind::VdpControlWrite, static_cast<uint8_t>(kRegisterWrite | number));
}
