// Whether a movie can be of the video that it is judged against at all: a movie made from
// another video (or replaced by one) shows pictures that are near none of the video's frames,
// and plays a sound that has nothing in common with the video's track.
//
// Measured on the bench clips (pan, zoom, handheld, drift, sensor, grain, cuts, street, film,
// tree, and some of their pictures with other sounds), 54 movies against their own clip and
// 265 against others:
// - the pictures: "whole" (each picture against the source frame that it is closest to)
//   came within 0.01 dB of the ceiling, or above it, for every movie against its own clip, in
//   every mode (default, /hq, /blit, /sc8); against another clip it lay 16 to 25 dB below
//   the ceiling, and 7 to 15 dB below for clips made from the same photograph;
// - the sound: a movie against its own track gave 20 to 41 dB, and down to -17 dB when the
//   track lies near the floor of the 8-bit levels (a film at -65 LUFS, which /hq leaves
//   almost silent); against another sound -40 to -86 dB, against the same sound at another
//   place -24 to -35 dB.
// PSNR in time tells them apart less well: a real match of fast cuts in screen 8 gave 14.9 dB,
// pictures of the same photograph moving otherwise 18.6 dB.
#pragma once

#include <string>

#include "qvnplay/meter/compare_meter.h"
#include "qvnplay/meter/sound_meter.h"

/// Pictures this far below the ceiling are near none of the video's frames: four times the
/// colour conversion's own error, 1 dB short of the closest mismatch measured.
constexpr double kFarPicturesBelowCeilingDb = 6.0;
/// A sound SNR below this has nothing in common with the video's track: 13 dB under the
/// quietest real match measured, 10 dB over the loudest other sound.
constexpr double kFarSoundSnrDb = -30.0;

/// True when both the pictures and the sound are far from the video's; a sound that was not
/// judged (none given, a silent source, a silent movie) tells nothing.
bool movieIsOfAnotherVideo(const CompareFigures& pictures, const SoundFigures* sound);

/// The line that says so, after the figures; empty when the movie may be of the video.
std::string buildSourceMatchLine(const CompareFigures& pictures, const SoundFigures* sound);
