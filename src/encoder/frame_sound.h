// The samples that a frame's code sends, made ready before the frame is encoded: a track that
// is made as the movie goes (sound_feed.h) is always a second ahead of the stream.
#pragma once

#include "encoder/movie_stream.h"
#include "media/audio_track.h"

/// Makes the samples ready that the frame due at frame_target may send, and those that the
/// choice of their values reads after them, and shows the stream the track as far as it is
/// made. Nothing to do for a whole track. False after a message.
bool feedFrameSound(const SampleBuffer& samples, MovieStream& stream, double frame_target);

/// The track as far as it is made now: the feed's, or the whole track.
SampleBuffer madeSamples(const SampleBuffer& samples);
