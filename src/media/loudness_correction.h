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
#pragma once

#include <cstdint>

constexpr double kLoudnessTargetLufs = -16.0;
constexpr double kTruePeakLimitDbtp = -1.0;

/// Integrated loudness of a track of signed 16-bit samples at the PCM port's rate, in LUFS
/// (-70 for silence and sound below the absolute gate). False after a message when
/// libavfilter cannot measure it.
bool measureTrackLoudness(const int16_t* samples, int64_t count, double* lufs);

/// Brings the track to the target loudness with its peaks held at the limit, in place. A
/// silent track stays silent. False after a message when libavfilter fails.
bool correctLoudness(int16_t* samples, int64_t count);
