// The movie judged in time against the video it was converted from.
//
// Every source frame j from the start frame on is due at the time at which the converter
// aims frame j's page flip. What counts is the picture that the screen shows then: the one
// shown by the last page flip at or before that time, or the first picture before the first
// flip. It is decoded to RGB as the chip shows it and compared with source frame j as the
// converter places it on its canvas, over the picture area. Beside it stands the ceiling: the
// same error for a movie that would show every frame on time in the converter's colour
// conversion of the movie's mode.
//
// The same pictures are judged by how alike they look, with SSIM, and by whether they are
// whole: each picture that appears on the screen is matched with the source frame that it
// comes closest to among those due within a second of the moment it was first shown, before
// or after it, and every frame for which it is on the screen is charged the error of that
// match. A movie that shows only whole frames, late or not, is charged no more than its
// colour conversion; a page flipped half-written, a collage of an old and a new frame, is
// charged for being neither. The match also tells when the picture is from: how far the due
// time of its frame lies from its flip. And at each cut of the source (source_cuts.h), the
// first picture matched with a frame of the new shot tells how late the new shot came.
//
// The source is decoded in order while the movie plays, one frame at a time, and its frames
// are picked by their timestamps as the converter picks them (movie_frames.h): a frame is
// judged as soon as the player's clock has passed its due time, and once the movie is over
// the rest of the source is judged against the last picture, which stays on the screen. A
// picture waits for its match until the frames of the second after its flip are judged, or
// the source has ended.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/canvas.h"
#include "media/media_source.h"
#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/meter/compare_options.h"
#include "qvnplay/meter/picture_error.h"
#include "qvnplay/meter/picture_ssim.h"
#include "qvnplay/meter/recent_frames.h"
#include "qvnplay/meter/source_cuts.h"
#include "setup/settings.h"

/// A page flip is aimed to end at its frame's due time, but lands later by what the pacing
/// before it cannot split: its last delay is chosen by the time left before the next audio
/// sample, not before the flip, so a CALL 0x9580 (189 T-states) can end up to 188 T-states
/// past the aim, and a sector tail (182 at most) can fall in front of that delay or of the
/// flip. A flip up to 370 T-states late is therefore still on time; this slack covers it,
/// and the next video field starts 59736 T-states later, far beyond it.
constexpr int64_t kFlipLatenessSlackTStates = 400;

/// One source frame as the meter judged it.
struct FrameJudgement {
  /// The picture on the screen at its due time: 0 is the first picture, n the n-th flip's.
  int64_t picture = 0;
  /// Squared error over the picture area: of that picture, and of the ceiling's picture.
  uint64_t squared_error = 0;
  uint64_t ceiling_squared_error = 0;
  /// SSIM of the luma over the picture area: of that picture, and of the ceiling's picture.
  double ssim = 0.0;
  double ceiling_ssim = 0.0;
  /// The source frame that the picture was matched with, and its squared error against it.
  int64_t whole_frame = 0;
  uint64_t whole_squared_error = 0;
  /// How the source frame changes from the one before it: what cuts are found by.
  FrameChange change;
};

/// One picture that was on the screen when one or more source frames were due, as the meter
/// matched it.
struct PictureJudgement {
  /// 0 is the first picture, n the n-th flip's.
  int64_t picture = 0;
  /// The time of its flip in T-states; 0 for the first picture.
  int64_t shown = 0;
  /// The source frame that it is matched with, and its squared error against it.
  int64_t whole_frame = 0;
  uint64_t whole_squared_error = 0;
};

/// A cut of the source and the first picture of its new shot.
struct CutJudgement {
  /// The first frame of the new shot.
  int64_t frame = 0;
  /// Due in the movie's first second: not judged.
  bool in_first_second = false;
  /// The first picture matched with the new shot's first frame or a later one, and how late
  /// its flip is after the due time of the new shot's first frame, in milliseconds (negative:
  /// early); picture -1 when the movie shows none.
  int64_t picture = -1;
  int64_t shown = 0;
  double delay_ms = 0.0;
};

/// The least, the mean and the most of some times, in milliseconds.
struct MillisecondSpread {
  double least = 0.0;
  double mean = 0.0;
  double most = 0.0;
};

/// The figures of a whole comparison.
struct CompareFigures {
  int64_t source_frames = 0;
  /// Distinct pictures that are on the screen at one or more due times.
  int64_t frames_on_time = 0;
  double psnr_in_time = 0.0;
  double ceiling_psnr = 0.0;
  /// Means over the source frames.
  double ssim_in_time = 0.0;
  double ceiling_ssim = 0.0;
  /// PSNR of the mean error of the matches, and the 5th percentile of the frames' own PSNR
  /// of their match: the frames' figures sorted from the lowest, the one at position
  /// floor(0.05 (n - 1)) counting from 0 (a frame without error sorts last).
  double whole_psnr = 0.0;
  double worst_whole_psnr = 0.0;
  /// Over the pictures: the due time of the frame that each is matched with less the time of
  /// its flip (negative: the frame is due before the flip).
  MillisecondSpread timing;
  /// The cuts after the movie's first second, those in it, and those of the judged whose new
  /// shot no picture shows.
  int64_t cuts_judged = 0;
  int64_t cuts_in_first_second = 0;
  int64_t cuts_never_shown = 0;
  /// Over the judged cuts whose new shot is shown: its first flip after the cut's due time.
  MillisecondSpread cut_delay;
};

/// A page flip that the meter has taken from the player and not yet passed: the picture
/// that it shows (n for the n-th flip) and its time in T-states.
struct FlipAhead {
  int64_t picture = 0;
  int64_t time = 0;
};

/// A picture that has appeared on the screen and waits to be matched until the frames due in
/// the second after its flip are judged: its bytes as RGB, the first frame that saw it (an
/// index into the judged frames) and its error against that frame.
struct WaitingPicture {
  int64_t picture = 0;
  int64_t shown = 0;
  size_t first_frame = 0;
  FrameMatch known;
  std::vector<uint8_t> rgb;
};

struct MediaSourceCloser {
  void operator()(MediaSource* source) const;
};

struct CompareMeter {
  /// The converter's settings for the input: path, mode, placement, frame rate, start, and
  /// the filter graph of "/vf".
  std::wstring input_path;
  std::wstring video_filter;
  ConversionSettings settings;
  std::unique_ptr<MediaSource, MediaSourceCloser> source;
  std::unique_ptr<Canvas> canvas;
  PictureArea area;
  bool screen8 = false;
  /// Work pictures: the page on screen and the ceiling's page, as bytes, as RGB and as luma
  /// over the picture area, and the luma of the source frame. shown_page holds the bytes of
  /// the page on screen last decoded (once shown_decoded is set), in YJK when shown_yjk is.
  std::vector<uint8_t> shown_page;
  bool shown_yjk = false;
  bool shown_decoded = false;
  std::vector<uint8_t> ceiling_page;
  std::vector<uint8_t> shown_rgb;
  std::vector<uint8_t> ceiling_rgb;
  AreaLuma shown_luma;
  AreaLuma ceiling_luma;
  AreaLuma source_luma;

  /// The next source frame to judge (0 is the start frame); it is on the canvas while
  /// frame_ready, and stays there for this many more movie frames.
  int64_t next_frame = 0;
  bool frame_ready = false;
  int64_t repeats_left = 0;
  /// The flips taken from the player (every one that it has made when the meter last looked),
  /// and those of them that lie after the last moment judged.
  int64_t flips_taken = 0;
  std::deque<FlipAhead> flips_ahead;
  /// The picture on the screen at the last moment judged (page flips at or before it) and
  /// the time at which it was first shown (its flip's, T-states).
  int64_t picture = 0;
  int64_t picture_shown = 0;
  /// The pictures that wait for their match, oldest first, and room for more.
  std::deque<WaitingPicture> waiting;
  std::vector<WaitingPicture> spare_waiting;
  /// The source frames that a waiting picture, or one yet to appear, may be matched with.
  RecentFrames recent;
  std::vector<FrameJudgement> frames;
  std::vector<PictureJudgement> pictures;
};

/// Opens the input video and places its first frame from the start on, as the converter
/// would with the options and the movie's mode; the frames are due on the grid of field, as
/// the movie was timed. False with a message in error when the input cannot be opened or has
/// no frame there. Prints the converter's lines about the source and the output size.
bool openCompareMeter(CompareMeter& meter, const CompareOptions& options, ScreenMode mode,
                      const VideoField& field, std::string& error);

/// Half T-states at which the next source frame is judged (its due time and the slack);
/// INT64_MAX when the source has no frame left.
int64_t nextJudgementHalf(const CompareMeter& meter);

/// Judges every source frame whose due time the player has passed; all that are left once
/// the player has stopped. Call after each stretch of play, before the player's page flips
/// are cleared: the meter takes the time of every flip from them.
void judgeFramesDue(CompareMeter& meter, const MoviePlayer& player);

CompareFigures compareFigures(const CompareMeter& meter);

/// The cuts of the source and the first picture of each new shot.
std::vector<CutJudgement> judgeCuts(const CompareMeter& meter);

/// The figures as text; with frame_list the judgement of every frame too.
std::string buildCompareReport(const CompareMeter& meter, bool frame_list);
