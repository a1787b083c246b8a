// What the openMSX harness (harness.tcl) logged of a movie's run: the samples sent to the
// PCM port, the page flips with the pictures they showed, the time spent in each player
// routine and how the run ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vdp/video_field.h"

/// One write to a port, at a T-state counted from the read of the first stream byte.
struct LoggedWrite {
  int64_t time = 0;
  int value = 0;
  /// Window reads before the write: the file offset of the next byte.
  int64_t reads = 0;
};

/// One stay in a player routine: its address and the T-states from its entry to the next
/// byte of the stream.
struct LoggedRoutine {
  int address = 0;
  int64_t tstates = 0;
};

/// A VDP register as the stream found it.
struct LoggedRegister {
  int number = 0;
  int value = 0;
};

/// Where openMSX's VDP was at a moment: its field count, its cycle within the field, and its
/// status register 2, whose bit 6 (VR) is set in the vertical blanking.
struct LoggedField {
  int64_t time = 0;
  int64_t field = 0;
  int64_t cycle = 0;
  int status_2 = 0;
};

/// S#2's VR bit: the VDP is in the vertical blanking, drawing no line of the picture.
constexpr int kStatus2VerticalRetrace = 0x40;

struct OpenMsxLog {
  std::vector<LoggedWrite> samples;
  std::vector<LoggedWrite> flips;
  std::vector<LoggedRoutine> routines;
  /// At the first stream byte, then at every flip.
  std::vector<LoggedField> fields;
  std::vector<LoggedRegister> registers;
  /// The stream reached 0x9003 (ended), or the harness's time limit ran out first.
  bool ended = false;
  bool timed_out = false;
  int64_t end_time = 0;
  int64_t end_reads = 0;
};

/// Reads the harness's text log. Returns false with a message in error when the file cannot
/// be read or a line is not one the harness writes.
bool readOpenMsxLog(const std::string& path, OpenMsxLog& log, std::string& error);
