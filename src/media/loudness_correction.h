// "/loud": the sound track brought to a listening level by its loudness, as players and
// broadcasters level their sound (EBU R128, ITU-R BS.1770), with a limit on its peaks.
//
// Film and camera sound is mixed quiet: after the downmix it lies around -30 dBFS, some 3 to
// 5 of the port's 128 levels, so 8 bits leave it about 20 dB over their rounding. Raising the
// peak to full scale ("/vol") gains little where a few loud moments set the peak. Leveling by
// loudness raises the whole track to kLoudnessTargetLufs and a lookahead limiter holds the
// few peaks that would then pass kTruePeakLimitDbtp, so that nothing clips.
//
// The target: -16 LUFS is the level of sound made for listening on consumer equipment
// (streaming services and the AES recommendation for them take -14 to -16). It puts the
// sound of film some 37 dB over the 8-bit rounding, and leaves 15 dB between the loudness
// and the peaks, which ordinary film and speech stay within or pass only at a few moments; a
// louder target would have the limiter press the sound of film most of the time. The peak
// limit of -1 dBTP (116 of the 128 levels) is the usual true-peak limit of that sound; it
// leaves the values of "/hq" (the treble made up for the port's holds) room to swing beyond
// their source without reaching the ends of the range.
//
// Everything is libavfilter's: ebur128 measures the loudness (at 48 kHz, which it needs),
// volume applies the gain and alimiter limits the peaks. The limiter works on the sound 4
// times oversampled, so that it holds the peaks between the samples too (the true peak, as
// BS.1770 measures it), and its delay is compensated, so that the sound keeps its place
// against the picture. The limiter takes off a little loudness where it acts; the gain is
// made up again until the track measures within 0.1 LU of the target.
//
// The chains run over the movie's track in frames of kTrackFilterFrameSamples from its first
// sample, whether the track lies whole in memory or comes piece by piece as it is decoded:
// the same frames give the same sound.
#pragma once

#include <cstdint>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "media/sample_stream.h"

constexpr double kLoudnessTargetLufs = -16.0;
constexpr double kTruePeakLimitDbtp = -1.0;
/// ebur128's reading for sound below its absolute gate: nothing to level.
constexpr double kSilentLufs = -70.0;
/// Samples per frame given to a chain.
constexpr int kTrackFilterFrameSamples = 4096;

struct AVFilterContext;

/// A chain of libavfilter's filters over a track of count samples as they come: the gain and
/// limit, whose samples go on to output, or the loudness measure, which keeps its reading.
struct TrackFilter {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  FramePtr frame;
  std::vector<int16_t> frame_samples;
  int64_t count = 0;
  /// Samples taken in, and given on.
  int64_t taken = 0;
  int64_t given = 0;
  /// The samples taken and not yet given back, from given on: a chain that gives back fewer
  /// samples than it takes leaves the end of the track as it was.
  std::vector<int16_t> held;
  size_t held_start = 0;
  SampleStream output;
  double lufs = kSilentLufs;
};

/// Opens the loudness measure of a track of count samples. False after a message.
bool openLoudnessMeasure(TrackFilter& filter, int64_t count);

/// Opens the gain by gain_db and the limit of the true peaks, whose samples go to output.
/// False after a message.
bool openGainAndLimit(TrackFilter& filter, double gain_db, int64_t count, SampleStream output);

/// Where the track's samples go into the filter.
SampleStream trackFilterInput(TrackFilter& filter);

/// After the track's last sample: the chain gives what it holds back (and the measure its
/// reading). False after a message.
bool finishTrackFilter(TrackFilter& filter);

/// The gains that bring a track to the target: measure(gains, &lufs) runs the track through
/// the gains and limits so far and measures it. The limiter takes off a little loudness where
/// it acts; the gain is made up again until the track measures within 0.1 LU of the target.
/// A silent track gets none. False after a message.
template <typename Measure>
bool chooseLoudnessGains(Measure&& measure, std::vector<double>* gains) {
  constexpr double kLoudnessToleranceLu = 0.1;
  constexpr int kMostCorrections = 3;
  gains->clear();
  double lufs = kSilentLufs;
  if (!measure(*gains, &lufs)) return false;
  if (lufs <= kSilentLufs) return true;
  for (int round = 0; round < kMostCorrections; ++round) {
    const double gain = kLoudnessTargetLufs - lufs;
    if (round > 0 && (gain < 0 ? -gain : gain) <= kLoudnessToleranceLu) break;
    gains->push_back(gain);
    if (!measure(*gains, &lufs)) return false;
  }
  return true;
}

/// Integrated loudness of a track of signed 16-bit samples at the PCM port's rate, in LUFS
/// (-70 for silence and sound below the absolute gate). False after a message when
/// libavfilter cannot measure it.
bool measureTrackLoudness(const int16_t* samples, int64_t count, double* lufs);

/// Brings the track to the target loudness with its peaks held at the limit, in place. A
/// silent track stays silent. False after a message when libavfilter fails.
bool correctLoudness(int16_t* samples, int64_t count);
