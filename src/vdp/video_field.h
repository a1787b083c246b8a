// The V9958's 60 Hz video field as the Z80 counts it.
//
// The chip runs on a 21,477,270 Hz clock, six cycles of it to one T-state of the MSX's
// 3,579,545 Hz Z80. A display line lasts 1368 of those cycles, 228 T-states, and a 60 Hz
// (NTSC) field is 262 lines without interlace: 59,736 T-states exactly. The field is a whole
// number of lines, so a stream timed on this grid meets the chip's own field at the same
// point every time, however long it runs. openMSX counts the same (VDP.hh: TICKS_PER_LINE
// 1368, 262 NTSC lines) and measures 59,736.00 T-states a field in a movie played there.
//
// With 212 lines shown, lines 0 to 211 are the picture and lines 212 to 261 lie below and
// above it: the bottom border, the vertical retrace and the top border, where nothing is
// drawn. The retrace begins at line 212 (the VDP's VR flag in S#2, and the field interrupt
// flag in S#0, rise there). A write to register 2, the shown page, takes effect at once, even
// in the middle of a line; a page flip in lines 212 to 261 shows the new page from the next
// picture on, one in lines 0 to 211 tears the picture it lands in.
#pragma once

#include <cstdint>

constexpr int kVdpCyclesPerTState = 6;
constexpr int kLineVdpCycles = 1368;
constexpr int kLineTStates = kLineVdpCycles / kVdpCyclesPerTState;  // 228
constexpr int kFieldLines = 262;
constexpr int64_t kFieldTStates = int64_t{kFieldLines} * kLineTStates;  // 59736

/// Lines of the picture in the 212-line modes of the movies; the lines from here to the end
/// of the field are the vertical blanking.
constexpr int kPictureLines = 212;
/// The first line below the picture, where the vertical retrace starts.
constexpr int kRetraceLine = kPictureLines;

static_assert(kFieldTStates == 59736);
