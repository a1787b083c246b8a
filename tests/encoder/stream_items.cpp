/*
 * Walks the bytes once from the front and matches at each place the opcodes that may start there.
 * The position within the 512-byte sector is tested first, because at offset 508 the same bytes
 * mean a sector tail and not an item. Two small pieces of state follow the control port, so that a
 * write to 0x9B can be named by the register it reaches.
 */
#include "encoder/stream_items.h"

#include <cstdio>

namespace {

std::string hexByte(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

}  // namespace

std::vector<std::string> describeItems(std::span<const uint8_t> bytes, int sector_pos) {
  std::vector<std::string> items;
  // Register 17 as control writes set it: a write to 0x9B is a page flip while it reaches
  // register 2, else a write to the register it names (which steps unless bit 7 is set).
  int indirect = 0x82;
  int control_latch = -1;
  size_t i = 0;
  // Past the end this gives -1, which equals no byte, so an item cut short matches nothing and is
  // reported as unknown.
  const auto at = [&](size_t k) -> int { return i + k < bytes.size() ? bytes[i + k] : -1; };
  while (i < bytes.size()) {
    const size_t sector_offset = (static_cast<size_t>(sector_pos) + i) % 512;
    if (sector_offset == 508) {
      if (at(0) == 0x00 && at(1) == 0xC3 && at(2) == 0x00 && at(3) == 0x94) {
        items.push_back("plain tail");
      } else if (at(0) == 0xC3 && at(1) == 0x00 && at(2) == 0x95 && at(3) >= 0) {
        items.push_back("sample tail " + hexByte(bytes[i + 3]));
      } else {
        items.push_back("? tail");
        return items;
      }
      i += 4;
      continue;
    }
    // NOPs that run up to the tail are the fill.
    if (at(0) == 0x00) {
      size_t k = i;
      while (k < bytes.size() && bytes[k] == 0x00 && (sector_pos + k) % 512 < 508) ++k;
      // A run counts as fill only if a tail byte follows it: from offset 505, three zeros are
      // skipped and the fourth starts the tail. Zeros that end the bytes at 508 are listed as
      // NOPs.
      if ((sector_pos + k) % 512 == 508 && k > i && k < bytes.size()) {
        i = k;
        continue;
      }
      items.push_back("nop");
      i += 1;
      continue;
    }
    if (at(0) == 0x3E && at(2) == 0xD3) {
      const std::string operand = hexByte(static_cast<uint8_t>(at(1)));
      if (at(3) == 0xA4) items.push_back("sample " + operand);
      else if (at(3) == 0x99) {
        items.push_back("ctl " + operand);
        // 0x91 as second byte names register 17, which takes the first: 02 then 91 makes the next
        // 0x9B write a flip, and the one after it reaches register 3.
        if (control_latch >= 0 && at(1) == 0x91) indirect = control_latch;
        control_latch = control_latch < 0 ? at(1) : -1;
      } else if (at(3) == 0x9B) {
        items.push_back(((indirect & 0x3F) == 2 ? "flip " : "indirect ") + operand);
        if (!(indirect & 0x80)) indirect = (indirect & 0xC0) | ((indirect + 1) & 0x3F);
      } else {
        break;
      }
      i += 4;
    } else if (at(0) == 0xED && at(1) == 0xA3 && at(2) >= 0) {
      items.push_back("outi " + hexByte(bytes[i + 2]));
      i += 3;
    } else if (at(0) == 0x1E && at(1) >= 0) {
      items.push_back("lde " + hexByte(bytes[i + 1]));
      i += 2;
    } else if (at(0) == 0xED && at(1) == 0x59) {
      items.push_back("oute");
      i += 2;
    } else if (at(0) == 0xDD && at(1) == 0x09) {
      items.push_back("delay17");
      i += 2;
    } else if (at(0) == 0xE3 && at(1) == 0xE3) {
      items.push_back("delay40");
      i += 2;
    } else if (at(0) == 0xCD && at(1) == 0x80 && at(2) == 0x95) {
      items.push_back("delay189");
      i += 3;
    } else if (at(0) == 0xC3 && at(1) == 0x00 && at(2) == 0x96) {
      items.push_back("frame end");
      i += 3;
    } else if (at(0) == 0xC3 && at(1) == 0x03 && at(2) == 0x90) {
      items.push_back("movie end");
      i += 3;
    } else {
      break;
    }
  }
  // Bytes are left over only when a break left the loop, with i still at the unmatched item.
  if (i < bytes.size()) items.push_back("? " + hexByte(bytes[i]));
  return items;
}
