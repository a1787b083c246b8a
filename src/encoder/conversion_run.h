// The conversion run: writes the whole movie file.
#pragma once

#include "encoder/frame_pipeline.h"
#include "media/audio_track.h"
#include "media/media_source.h"
#include "setup/settings.h"

/// Writes the movie file at settings.output_path from the open video source and the sound
/// track, with the frames made in the given shape (whose decoder threads the source was
/// opened with). Returns 0, or -1 after printing a message (no movie file is then left
/// behind). The movie and everything printed are the same in every shape.
int runConversion(const ConversionSettings& settings, MediaSource& source,
                  const SampleBuffer& samples, PipelineShape shape = plainPipeline());
