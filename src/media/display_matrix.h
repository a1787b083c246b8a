// The display matrix of a video stream: how players turn the decoded picture to show it. A
// phone that records upright stores its pictures on their side and says "turn 90 degrees" in
// the file (the track matrix of MP4 and MOV); players, and the ffmpeg tool, turn each picture
// before they show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVStream;

/// The stream's display matrix (3 x 3, 16.16 fixed point, as libavutil's display.h reads
/// it), or null when the stream has none.
const int32_t* streamDisplayMatrix(const AVStream& stream);

/// One of libavfilter's filters, by its name, with its arguments.
struct FilterStep {
  std::string name;
  std::string arguments;
  bool operator==(const FilterStep&) const = default;
};

/// The filters that turn the decoded picture as the matrix says it is shown, chosen as the
/// ffmpeg tool chooses them: a quarter turn either way, a half turn, and mirroring, alone or
/// with a quarter turn. None for a picture shown as decoded, for no matrix, and for an angle
/// that is no whole quarter turn (which is left as decoded).
std::vector<FilterStep> uprightFilters(const int32_t* matrix);
