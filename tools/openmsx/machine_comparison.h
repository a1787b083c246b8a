// A movie's run in openMSX, as the harness logged it, against qvnplay's run of the same
// movie on the machine that it models (its VDP wait): every page flip's value, file offset,
// picture and time, every sample's value and time, the end, and the time spent in each
// player routine.
//
// The two clocks count from different points (openMSX from the read of the first stream
// byte, qvnplay from the start of its instruction) and log a port write at different points
// of the OUT, so times are compared at one constant offset per kind of event: the offset of
// the first flip for all flips, of the first sample for all samples. A later event at
// another offset is a drift of one clock against the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "openmsx_log.h"
#include "qvnplay/machine/movie_image.h"

/// The offsets of one kind of event against qvnplay's times.
struct OffsetTrack {
  int64_t count = 0;
  int64_t first_offset = 0;
  int64_t last_offset = 0;
  int64_t min_offset = 0;
  int64_t max_offset = 0;
  /// The first event at another offset than the first one's, when there is one.
  bool drifted = false;
  std::string first_drift;
};

/// openMSX counts a field from the line after the vertical sync. With 212 lines shown the
/// picture is its lines 32 to 243 at 60 Hz and 59 to 270 at 50 Hz, and the retrace starts
/// at the line after, below the picture (measured in openMSX 18 with the VR flag of S#2).
constexpr int kOpenMsxPictureFirstLine60Hz = 32;
constexpr int kOpenMsxPictureFirstLine50Hz = 59;

/// The flips against the video fields: where they land in openMSX's own VDP fields, and where
/// in the stream's grid of fields that qvnplay keeps (59736 T-states each at 60 Hz, 71364 at
/// 50 Hz, from the first stream byte, which the player runs at the retrace). A flip must land
/// below the picture, with VR set, and the grid must keep its place in the VDP's field from
/// the first flip to the last.
struct FieldPlaces {
  int64_t flips = 0;
  /// T-states from the start of the VDP's field to the flip, first and last, least and most.
  double first_in_vdp = 0;
  double last_in_vdp = 0;
  double least_in_vdp = 0;
  double most_in_vdp = 0;
  /// The same after the start of qvnplay's field.
  double first_in_grid = 0;
  double last_in_grid = 0;
  /// openMSX's field length, from the first stream byte to the last flip (0 when unknown).
  double vdp_field_tstates = 0;
  /// The picture's line (y: 0 to 211 the picture, 212 to 261 below and above it) in which
  /// the first and the last flip land, and the earliest and latest after the retrace.
  int first_y = 0;
  int last_y = 0;
  int earliest_y = 0;
  int latest_y = 0;
  /// Flips that land in the picture, and the first of them.
  int64_t in_picture = 0;
  std::string first_in_picture;
  /// Flips at which S#2's VR bit was clear: the VDP was drawing the picture.
  int64_t retrace_clear = 0;
  /// Where the start of qvnplay's field lies in openMSX's, in VDP cycles, at the first flip;
  /// the first flip at which it lies elsewhere, when there is one.
  int64_t grid_start_cycle = 0;
  bool drifted = false;
  std::string first_drift;
};

/// What the run must show: the same as qvnplay throughout, every flip below the picture at a
/// steady place in the VDP's field; that and the first and the last flip on one line; the
/// same pictures, values and sound with the flips drifting in time (a machine whose VDP waits
/// qvnplay does not model); or the same throughout with flips in the picture, each one that
/// qvnplay finds there (a movie timed on a field of another rate than the machine's).
enum class Expectation { Agree, AgreeOnOneLine, Drift, Tear };

struct Comparison {
  OffsetTrack flip_times;
  OffsetTrack sample_times;
  /// openMSX's end time less qvnplay's.
  int64_t end_offset = 0;
  FieldPlaces fields;
  /// The VDP's field that qvnplay played on, as the machine's.
  VideoField field = k60HzField;
  /// The flips that qvnplay found in the picture (its FlipInPicture breaches).
  int64_t player_flips_in_picture = 0;
  /// qvnplay's time of the movie end: the movie's length in T-states.
  int64_t movie_tstates = 0;
  /// The first difference of each kind that is not a time, one line each.
  std::vector<std::string> differences;
  /// The T-states measured in each routine (0x9400, 0x9500, 0x9580, 0x9600): the least and
  /// the most, and how often it ran.
  struct RoutineTimes {
    int address;
    int64_t least = 0;
    int64_t most = 0;
    int64_t runs = 0;
  };
  std::vector<RoutineTimes> routines;
};

/// Plays movie with qvnplay's machine at vdp_wait on the video field of field (the rate that
/// the openMSX machine ran at) and compares it with the log and the pictures that the harness
/// saved (the 54272 bytes of both pages at the first stream byte, then of each flip's page).
/// Returns false with a message in error when qvnplay's machine cannot be made.
bool compareWithPlayer(MovieImage& movie, int vdp_wait, const VideoField& field,
                       const OpenMsxLog& log, const std::vector<uint8_t>& pictures,
                       Comparison& result, std::string& error);

/// True when the comparison shows what the expectation asks.
bool meetsExpectation(const Comparison& result, Expectation expectation);

/// The comparison as lines of text: the differences, the offsets, the drift and the routine
/// times.
std::string describeComparison(const Comparison& result);
