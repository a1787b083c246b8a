// The loudness and the true peak of the sound that the PCM port plays, as broadcasters
// measure them (EBU R128, ITU-R BS.1770), by libavfilter's ebur128 filter.
//
// The port's values come at 15699 per second; the filter works at 48 kHz, so the graph
// resamples them first (libswresample's default filter). Full scale is the port's range: a
// value v stands for (v - 128) / 128.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

#include "media/ffmpeg_handles.h"


struct LoudnessMeter {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  FramePtr frame;
  /// Samples given so far: the time stamp of the next frame.
  int64_t samples = 0;
  /// What the filter said last: integrated loudness (LUFS) and true peak (linear).
  double integrated_lufs = -70.0;
  double true_peak = 0.0;
  /// True once the filter has failed; the figures then stay as they were.
  bool failed = false;
};

/// Sets up the filter graph. False with a message in error when libavfilter cannot.
bool openLoudnessMeter(LoudnessMeter& meter, std::string& error);

/// Measures the next count values of the port (unsigned 8-bit, 0x80 silence).
void measureLoudness(LoudnessMeter& meter, const uint8_t* values, size_t count);

struct LoudnessFigures {
  /// Integrated loudness in LUFS (-70 for sound below the absolute gate).
  double integrated_lufs = -70.0;
  /// Largest level of the sound 4 times oversampled at 48 kHz, in dB of full scale; -inf
  /// for silence.
  double true_peak_dbtp = 0.0;
};

/// Ends the sound and gives its figures.
LoudnessFigures finishLoudness(LoudnessMeter& meter);
