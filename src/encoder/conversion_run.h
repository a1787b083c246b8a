// The conversion run: writes the whole movie file.
#pragma once

#include "media/audio_track.h"
#include "media/media_source.h"
#include "setup/settings.h"

/// Writes the movie file at settings.output_path from the open video source and the sound
/// track. Returns 0, or -1 after printing a message (no movie file is then left behind).
int runConversion(const ConversionSettings& settings, MediaSource& source,
                  const SampleBuffer& samples);
