// What a run of the player shows about a movie: timing of the sound and the page flips, and
// every breach of the player contract, as numbers and as the text of the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvnplay/machine/movie_player.h"

/// The timing figures of samples sent at the T-states given, one after another.
SampleTiming measureSampleTiming(const std::vector<int64_t>& sample_times);

/// The summary of a whole run: the movie, frames and fields shown, the sound's timing and
/// every breach. machine names the MSX model that the play was timed for, empty for the
/// common timing.
std::string buildPlayReport(const MoviePlayer& player, const std::string& movie_name,
                            int64_t fields_shown, const std::string& machine = {});

/// The heading of the list of page flips that follows the summary in the report file.
extern const char kFlipListHeading[];

/// The list's line for the page flip that shows frame (1 for the first flip), on the grid of
/// fields of field.
std::string describeFlip(int64_t frame, const PageFlip& flip, const VideoField& field);
