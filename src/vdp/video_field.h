// The V9958's video fields, at 60 Hz and at 50 Hz, as the Z80 counts them.
//
// The chip runs on a 21,477,270 Hz clock, six cycles of it to one T-state of the MSX's
// 3,579,545 Hz Z80. A display line lasts 1368 of those cycles, 228 T-states, whatever the
// rate. Without interlace a 60 Hz (NTSC) field is 262 lines, 59,736 T-states, and a 50 Hz
// (PAL) field 313 lines, 71,364 T-states: register 9's bit 1 chooses between them, and the
// change takes effect at the next field. A field is a whole number of lines, so a stream
// timed on the grid of its rate meets the chip's own field at the same point every time,
// however long it runs. openMSX counts the same (VDP.hh: TICKS_PER_LINE 1368, NTSC_LINES
// 262, PAL_LINES 313) and measures 59,736.00 T-states a field at 60 Hz in a movie played
// there. The fields that real machines show, 59.92 and 50.16 a second, are these.
//
// With 212 lines shown, lines 0 to 211 are the picture at either rate; the rest of the field
// (50 lines at 60 Hz, 101 at 50 Hz) lies below and above it: the bottom border, the vertical
// retrace and the top border, where nothing is drawn. The retrace begins at line 212 (the
// VDP's VR flag in S#2, and the field interrupt flag in S#0, rise there). A write to
// register 2, the shown page, takes effect at once, even in the middle of a line; a page flip
// in the lines below the picture shows the new page from the next picture on, one in lines 0
// to 211 tears the picture it lands in.
#pragma once

#include <cstdint>

constexpr int kVdpCyclesPerTState = 6;
constexpr int kLineVdpCycles = 1368;
constexpr int kLineTStates = kLineVdpCycles / kVdpCyclesPerTState;  // 228

/// A video field of one rate: its lines, and its length in T-states.
struct VideoField {
  int lines;
  int64_t t_states;
  /// Fields a second, as the rate is named.
  int rate_hz;

  constexpr bool operator==(const VideoField&) const = default;
};

constexpr VideoField videoFieldOfLines(int lines, int rate_hz) {
  return {lines, int64_t{lines} * kLineTStates, rate_hz};
}

/// The field that movies are timed on by default, and the one of "/50hz".
constexpr VideoField k60HzField = videoFieldOfLines(262, 60);
constexpr VideoField k50HzField = videoFieldOfLines(313, 50);

/// Lines of the picture in the 212-line modes of the movies; the lines from here to the end
/// of the field are the vertical blanking.
constexpr int kPictureLines = 212;
/// The first line below the picture, where the vertical retrace starts.
constexpr int kRetraceLine = kPictureLines;

static_assert(k60HzField.t_states == 59736);
static_assert(k50HzField.t_states == 71364);
