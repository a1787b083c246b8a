#include "qvnplay/meter/compare_meter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "encoder/movie_format.h"
#include "encoder/movie_stream.h"
#include "media/movie_frames.h"
#include "media/video_timing.h"
#include "picture/screen12.h"
#include "picture/screen8.h"
#include "picture/yjk_table.h"
#include "platform/wide_text.h"
#include "qvnplay/machine/screen_colours.h"
#include "qvnplay/machine/v9958.h"
#include "qvnplay/meter/picture_ssim.h"
#include "qvnplay/output/report_text.h"
#include "setup/frame_range.h"
#include "setup/output_geometry.h"

namespace {

constexpr size_t kRgbPageBytes = static_cast<size_t>(kVramImageBytes) * 3;
/// One second in half T-states: how far before and after its flip a picture is matched with
/// the source.
constexpr int64_t kSecondHalfTStates = 2 * static_cast<int64_t>(kZ80ClockHz);

/// The converter's settings for the input, as its command line would give them.
void placeAsConverter(CompareMeter& meter, const CompareOptions& options, ScreenMode mode,
                      const VideoField& field) {
  meter.input_path = options.input_path;
  meter.video_filter = options.video_filter;
  ConversionSettings& s = meter.settings;
  s.input_path = meter.input_path.c_str();
  s.video_filter = meter.video_filter.c_str();
  s.screen8 = mode == ScreenMode::Screen8;
  s.scale = options.scale;
  s.output_width = options.output_width;
  s.output_height = options.output_height;
  s.aspect_correction = options.aspect_correction;
  s.loudness_correction = options.loudness_correction;
  s.start_frame = options.start_frame;
  s.start_time = options.start_time;
  s.video_field = field;
}

/// Frame rate, start frame, output geometry and the decoder's work objects, as the
/// converter's run sequence sets them up after opening the video.
bool setUpAsConverter(CompareMeter& meter, std::string& error) {
  ConversionSettings& s = meter.settings;
  MediaSource& source = *meter.source;
  s.frame_rate = videoFrameRate(source);
  if (s.frame_rate == 0.0) {
    error = "the input video has no usable frame rate";
    return false;
  }
  if (s.start_time != kTimeNotGiven) s.start_frame = frameAtTime(s.frame_rate, s.start_time);
  if (s.start_frame < 0) {
    error = "the start frame is negative: " + std::to_string(s.start_frame);
    return false;
  }
  int width = 0;
  int height = 0;
  const int picture = openVideoPicture(source, wideToUtf8(s.video_filter), 1, &width, &height);
  if (picture < 0) {
    error = "the video filter cannot be set up (" + videoFilterFailureText(source.filter, picture) +
            "): " + describeVideoFilter(source.filter);
    return false;
  }
  if (computeOutputGeometry(s, width, height) != 0) {
    error = "the picture does not fit on the screen with these options";
    return false;
  }
  source.frame = av_frame_alloc();
  source.packet = av_packet_alloc();
  if (source.frame == nullptr || source.packet == nullptr ||
      !startMovieFrames(source, s.start_frame)) {
    error = "cannot allocate the decoder's frame";
    return false;
  }
  meter.area = {s.position_x, s.position_y, s.output_width, s.output_height};
  return true;
}

/// The next source frame onto the canvas: the one there again while it fills movie frames.
void fetchNextFrame(CompareMeter& meter) {
  if (meter.repeats_left > 0) {
    --meter.repeats_left;
    return;
  }
  int64_t count = 0;
  meter.frame_ready = fetchMovieFrame(*meter.source, meter.settings, *meter.canvas, &count) == 0;
  meter.repeats_left = meter.frame_ready ? count - 1 : 0;
}

/// Due time of movie frame j in half T-states: the converter's aim for its flip.
int64_t dueHalf(const CompareMeter& meter, int64_t j) {
  return std::llround(
      2.0 * frameTargetTStates(j, meter.settings.frame_rate, meter.settings.video_field));
}

/// Takes the page flips that the player has made since the meter last looked. Of flips that
/// all lie before the next moment to be judged only the last one is kept: only it can be on
/// the screen then.
void takeFlips(CompareMeter& meter, const MoviePlayer& player) {
  const auto& flips = player.flips;
  const int64_t first_held = player.flip_count - static_cast<int64_t>(flips.size());
  const int64_t next_half = nextJudgementHalf(meter);
  auto& ahead = meter.flips_ahead;
  for (int64_t n = std::max(meter.flips_taken, first_held); n < player.flip_count; ++n) {
    const FlipAhead flip{n + 1, flips[static_cast<size_t>(n - first_held)].time};
    if (!ahead.empty() && 2 * ahead.back().time <= next_half && 2 * flip.time <= next_half)
      ahead.back() = flip;
    else
      ahead.push_back(flip);
  }
  meter.flips_taken = player.flip_count;
}

/// Passes the page flips at or before seen_half (half T-states): the picture on the screen
/// then. True when it is a picture that no frame has seen yet.
bool passFlips(CompareMeter& meter, int64_t seen_half) {
  bool new_picture = meter.frames.empty();
  auto& ahead = meter.flips_ahead;
  while (!ahead.empty() && 2 * ahead.front().time <= seen_half) {
    meter.picture = ahead.front().picture;
    meter.picture_shown = ahead.front().time;
    ahead.pop_front();
    new_picture = true;
  }
  return new_picture;
}

/// Keeps the picture on the screen, new at the frame about to be judged (next_frame, against
/// which its squared error is own_error), to be matched once its second after is judged.
void waitForMatch(CompareMeter& meter, uint64_t own_error) {
  WaitingPicture waiting;
  if (!meter.spare_waiting.empty()) {
    waiting = std::move(meter.spare_waiting.back());
    meter.spare_waiting.pop_back();
  }
  waiting.picture = meter.picture;
  waiting.shown = meter.picture_shown;
  waiting.first_frame = meter.frames.size();
  waiting.known = {meter.next_frame, own_error};
  waiting.rgb = meter.shown_rgb;
  meter.waiting.push_back(std::move(waiting));
}

/// Matches the oldest waiting picture with the closest source frame due within a second of
/// its flip, and charges every frame that saw it the error of that match.
void matchOldestWaiting(CompareMeter& meter) {
  WaitingPicture& waiting = meter.waiting.front();
  const FrameMatch match = closestRecentFrame(meter.recent, waiting.rgb.data(), meter.area,
                                              2 * waiting.shown, kSecondHalfTStates, waiting.known);
  for (size_t j = waiting.first_frame;
       j < meter.frames.size() && meter.frames[j].picture == waiting.picture; ++j) {
    meter.frames[j].whole_frame = match.frame;
    meter.frames[j].whole_squared_error = match.squared_error;
  }
  meter.pictures.push_back({waiting.picture, waiting.shown, match.frame, match.squared_error});
  meter.spare_waiting.push_back(std::move(waiting));
  meter.waiting.pop_front();
}

/// Matches the waiting pictures whose second after the flip has passed by the frame just
/// judged (due at due_half): the frames due then are all kept.
void matchPicturesWaiting(CompareMeter& meter, int64_t due_half) {
  while (!meter.waiting.empty() &&
         2 * meter.waiting.front().shown + kSecondHalfTStates < due_half)
    matchOldestWaiting(meter);
}

/// The frame judged last takes the match of the picture that it saw when that is made: the
/// picture is the last one matched unless it still waits.
void takeMatchIfMade(CompareMeter& meter) {
  if (meter.pictures.empty() ||
      (!meter.waiting.empty() && meter.waiting.back().picture == meter.picture))
    return;
  FrameJudgement& judgement = meter.frames.back();
  judgement.whole_frame = meter.pictures.back().whole_frame;
  judgement.whole_squared_error = meter.pictures.back().whole_squared_error;
}

/// The page on the screen at seen_half as RGB and its luma. A page that holds the same bytes
/// in the same mode as the last one decoded is not decoded again: between the pictures of a
/// movie that drops frames, most frames see the page that the frame before them saw.
void decodeShownPage(CompareMeter& meter, const MoviePlayer& player, int64_t seen_half) {
  const uint8_t* page = player.vdp.vram.data() + shownPageAt(player, seen_half);
  const bool yjk = showsYjk(player.vdp);
  if (meter.shown_decoded && yjk == meter.shown_yjk &&
      std::equal(page, page + kVramImageBytes, meter.shown_page.begin()))
    return;
  std::copy(page, page + kVramImageBytes, meter.shown_page.begin());
  meter.shown_yjk = yjk;
  meter.shown_decoded = true;
  decodePage(page, yjk, meter.shown_rgb.data());
  computeAreaLuma(meter.shown_rgb.data(), meter.area, meter.shown_luma);
}

/// How the source frame kept last changes from the one kept before it.
FrameChange measureSourceChange(const RecentFrames& recent, const PictureArea& area) {
  static const std::vector<uint16_t> kNoFrame;
  const auto& frames = recent.frames;
  const std::vector<uint16_t>& before =
      frames.size() > 1 ? frames[frames.size() - 2].block_sums : kNoFrame;
  return measureFrameChange(before, frames.back().block_sums, area.width / kBlockSidePixels);
}

/// The error of source frame next_frame (on the canvas) against the page on the screen at
/// seen_half (its due time and the slack, in half T-states), against its own picture in the
/// converter's colour conversion, and against the source frame that the picture on the
/// screen is closest to.
void judgeFrame(CompareMeter& meter, const MoviePlayer& player, int64_t due_half,
                int64_t seen_half) {
  const bool new_picture = passFlips(meter, seen_half);
  const uint8_t* source_rgb = meter.canvas->bytes.data();
  FrameJudgement judgement;
  judgement.picture = meter.picture;

  decodeShownPage(meter, player, seen_half);
  judgement.squared_error = areaSquaredError(meter.shown_rgb.data(), source_rgb, meter.area);
  computeAreaLuma(source_rgb, meter.area, meter.source_luma);
  judgement.ssim = lumaSsim(meter.shown_luma, meter.source_luma);

  const VramImage ceiling(meter.ceiling_page.data(), kVramImageBytes);
  if (meter.screen8)
    convertScreen8(*meter.canvas, ceiling);
  else
    convertScreen12(*meter.canvas, ceiling);
  decodePage(meter.ceiling_page.data(), !meter.screen8, meter.ceiling_rgb.data());
  judgement.ceiling_squared_error =
      areaSquaredError(meter.ceiling_rgb.data(), source_rgb, meter.area);
  computeAreaLuma(meter.ceiling_rgb.data(), meter.area, meter.ceiling_luma);
  judgement.ceiling_ssim = lumaSsim(meter.ceiling_luma, meter.source_luma);

  keepRecentFrame(meter.recent, meter.next_frame, due_half, source_rgb, meter.area);
  judgement.change = measureSourceChange(meter.recent, meter.area);
  if (new_picture) waitForMatch(meter, judgement.squared_error);
  meter.frames.push_back(judgement);
  matchPicturesWaiting(meter, due_half);
  takeMatchIfMade(meter);
  // A picture yet to appear is shown by a flip after this moment: the frames due more than a
  // second before it, or before the oldest waiting one, are no match for it.
  const int64_t earliest_flip_half =
      meter.waiting.empty() ? seen_half : 2 * meter.waiting.front().shown;
  forgetFramesBefore(meter.recent, earliest_flip_half - kSecondHalfTStates);
}

double meanSquaredError(uint64_t squared_error, int64_t levels) {
  return static_cast<double>(squared_error) / static_cast<double>(levels);
}

/// Half T-states as milliseconds.
double milliseconds(int64_t half_tstates) {
  return static_cast<double>(half_tstates) * 500.0 / static_cast<double>(kZ80ClockHz);
}

/// How far the due time of the frame that a picture is matched with lies after its flip.
double pictureTimingMs(const CompareMeter& meter, const PictureJudgement& p) {
  return milliseconds(dueHalf(meter, p.whole_frame) - 2 * p.shown);
}

/// The least, mean and most of some milliseconds; all 0 when there are none.
MillisecondSpread spreadOf(const std::vector<double>& values) {
  MillisecondSpread spread;
  if (values.empty()) return spread;
  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  spread.least = *least;
  spread.most = *most;
  double sum = 0.0;
  for (const double value : values) sum += value;
  spread.mean = sum / static_cast<double>(values.size());
  return spread;
}

/// The pictures' timing.
MillisecondSpread figurePictureTiming(const CompareMeter& meter) {
  std::vector<double> timing;
  timing.reserve(meter.pictures.size());
  for (const PictureJudgement& p : meter.pictures) timing.push_back(pictureTimingMs(meter, p));
  return spreadOf(timing);
}

/// The number of the cuts, and the delays of the judged ones whose new shot is shown.
void figureCutDelays(const CompareMeter& meter, CompareFigures& figures) {
  std::vector<double> delays;
  for (const CutJudgement& cut : judgeCuts(meter)) {
    if (cut.in_first_second)
      ++figures.cuts_in_first_second;
    else if (cut.picture < 0)
      ++figures.cuts_never_shown;
    else
      delays.push_back(cut.delay_ms);
  }
  figures.cuts_judged = figures.cuts_never_shown + static_cast<int64_t>(delays.size());
  figures.cut_delay = spreadOf(delays);
}

void appendSpread(std::string& text, const MillisecondSpread& spread) {
  appendFormat(text, "least %.1f ms, mean %.1f ms, most %.1f ms", spread.least, spread.mean,
               spread.most);
}

void appendCutDelayLine(std::string& text, const CompareFigures& figures) {
  text += "cut delay (the first flip of each new shot after its cut's due time): ";
  if (figures.cuts_judged == figures.cuts_never_shown)
    text += "none";
  else
    appendSpread(text, figures.cut_delay);
  if (figures.cuts_never_shown > 0)
    appendFormat(text, ", new shots never shown: %lld",
                 static_cast<long long>(figures.cuts_never_shown));
  text += "\n";
}

void appendCutList(std::string& text, const CompareMeter& meter) {
  text +=
      "cuts (the first frame of each new shot, and the first picture matched with it or a "
      "later frame):\n";
  for (const CutJudgement& cut : judgeCuts(meter)) {
    appendFormat(text, "  cut at frame %lld: due at T-state %.1f, ",
                 static_cast<long long>(cut.frame), dueHalf(meter, cut.frame) / 2.0);
    if (cut.picture < 0)
      text += "no picture shows the new shot";
    else
      appendFormat(text, "picture %lld flipped at T-state %lld, %.1f ms after it",
                   static_cast<long long>(cut.picture), static_cast<long long>(cut.shown),
                   cut.delay_ms);
    text += cut.in_first_second ? " (in the first second: not judged)\n" : "\n";
  }
}

void appendFrameList(std::string& text, const CompareMeter& meter) {
  const int64_t levels = areaLevels(meter.area);
  text +=
      "frame errors (MSE per colour level over the picture area; picture 0 is the first "
      "picture, n the n-th page flip's; whole: the source frame that the picture is matched "
      "with, and its error against it; change: of the means of the source frame's blocks of "
      "8 x 8 pixels from the frame before, moved into place; variance: of those means):\n";
  for (size_t j = 0; j < meter.frames.size(); ++j) {
    const FrameJudgement& f = meter.frames[j];
    appendFormat(text,
                 "  frame %lld: due at T-state %.1f, picture %lld, MSE %.3f (%.2f dB), "
                 "ceiling MSE %.3f (%.2f dB), SSIM %.4f, ceiling SSIM %.4f, whole: source "
                 "frame %lld, MSE %.3f (%.2f dB), change %.3f, variance %.3f\n",
                 static_cast<long long>(j), dueHalf(meter, static_cast<int64_t>(j)) / 2.0,
                 static_cast<long long>(f.picture),
                 meanSquaredError(f.squared_error, levels), psnrOf(f.squared_error, levels),
                 meanSquaredError(f.ceiling_squared_error, levels),
                 psnrOf(f.ceiling_squared_error, levels), f.ssim, f.ceiling_ssim,
                 static_cast<long long>(f.whole_frame),
                 meanSquaredError(f.whole_squared_error, levels),
                 psnrOf(f.whole_squared_error, levels),
                 f.change.change, f.change.variance);
  }
}

}  // namespace

void MediaSourceCloser::operator()(MediaSource* source) const {
  closeVideoSource(*source);
  delete source;
}

bool openCompareMeter(CompareMeter& meter, const CompareOptions& options, ScreenMode mode,
                      const VideoField& field, std::string& error) {
  placeAsConverter(meter, options, mode, field);
  meter.screen8 = meter.settings.screen8;
  meter.source.reset(new MediaSource);
  if (openMediaSource(meter.settings.input_path, *meter.source, MediaKind::Video) != 0) {
    error = "cannot open the input video " + wideToUtf8(meter.input_path);
    return false;
  }
  if (!setUpAsConverter(meter, error)) return false;
  buildYjkTable();
  meter.canvas = std::make_unique<Canvas>();  // black, as the converter clears it
  meter.ceiling_page.assign(kVramImageBytes, 0);
  meter.shown_page.assign(kVramImageBytes, 0);
  meter.shown_rgb.assign(kRgbPageBytes, 0);
  meter.ceiling_rgb.assign(kRgbPageBytes, 0);
  // The frames before the start frame are decoded and thrown away, as the converter does.
  fetchNextFrame(meter);
  if (!meter.frame_ready) {
    error = "the input video has no frame at or after the start frame " +
            std::to_string(meter.settings.start_frame);
    return false;
  }
  return true;
}

int64_t nextJudgementHalf(const CompareMeter& meter) {
  if (!meter.frame_ready) return INT64_MAX;
  return dueHalf(meter, meter.next_frame) + 2 * kFlipLatenessSlackTStates;
}

void judgeFramesDue(CompareMeter& meter, const MoviePlayer& player) {
  takeFlips(meter, player);
  while (meter.frame_ready) {
    const int64_t judged_at = nextJudgementHalf(meter);
    if (!player.stopped && judged_at > 2 * player.now) return;
    judgeFrame(meter, player, dueHalf(meter, meter.next_frame), judged_at);
    ++meter.next_frame;
    fetchNextFrame(meter);
  }
  // The source has ended: no frame is left for a waiting picture to wait for.
  while (!meter.waiting.empty()) matchOldestWaiting(meter);
}

CompareFigures compareFigures(const CompareMeter& meter) {
  CompareFigures figures;
  figures.source_frames = static_cast<int64_t>(meter.frames.size());
  uint64_t squared_error = 0;
  uint64_t ceiling_squared_error = 0;
  int64_t last_picture = -1;
  double ssim = 0.0;
  double ceiling_ssim = 0.0;
  uint64_t whole_squared_error = 0;
  std::vector<uint64_t> whole_errors;
  whole_errors.reserve(meter.frames.size());
  for (const FrameJudgement& f : meter.frames) {
    // The pictures on the screen only ever move on: a new one is a new picture on time.
    if (f.picture != last_picture) ++figures.frames_on_time;
    last_picture = f.picture;
    squared_error += f.squared_error;
    ceiling_squared_error += f.ceiling_squared_error;
    ssim += f.ssim;
    ceiling_ssim += f.ceiling_ssim;
    whole_squared_error += f.whole_squared_error;
    whole_errors.push_back(f.whole_squared_error);
  }
  const int64_t frame_levels = areaLevels(meter.area);
  const int64_t levels = frame_levels * figures.source_frames;
  figures.psnr_in_time = psnrOf(squared_error, levels);
  figures.ceiling_psnr = psnrOf(ceiling_squared_error, levels);
  figures.whole_psnr = psnrOf(whole_squared_error, levels);
  if (whole_errors.empty()) return figures;
  const double frames = static_cast<double>(figures.source_frames);
  figures.ssim_in_time = ssim / frames;
  figures.ceiling_ssim = ceiling_ssim / frames;
  // The lowest PSNR is the largest error.
  const auto worst = whole_errors.begin() + static_cast<ptrdiff_t>((whole_errors.size() - 1) / 20);
  std::nth_element(whole_errors.begin(), worst, whole_errors.end(), std::greater<uint64_t>());
  figures.worst_whole_psnr = psnrOf(*worst, frame_levels);
  figures.timing = figurePictureTiming(meter);
  figureCutDelays(meter, figures);
  return figures;
}

std::vector<CutJudgement> judgeCuts(const CompareMeter& meter) {
  std::vector<FrameChange> changes;
  changes.reserve(meter.frames.size());
  for (const FrameJudgement& f : meter.frames) changes.push_back(f.change);
  std::vector<CutJudgement> cuts;
  // The pictures' matches move on with their flips, but not always: the first picture of
  // the new shot is the first in flip order matched with its first frame or a later one.
  size_t p = 0;
  for (const int64_t frame : findSourceCuts(changes)) {
    CutJudgement cut;
    cut.frame = frame;
    const int64_t due_half = dueHalf(meter, frame);
    cut.in_first_second = due_half < kSecondHalfTStates;
    while (p < meter.pictures.size() && meter.pictures[p].whole_frame < frame) ++p;
    if (p < meter.pictures.size()) {
      cut.picture = meter.pictures[p].picture;
      cut.shown = meter.pictures[p].shown;
      cut.delay_ms = milliseconds(2 * cut.shown - due_half);
    }
    cuts.push_back(cut);
  }
  return cuts;
}

std::string buildCompareReport(const CompareMeter& meter, bool frame_list) {
  const ConversionSettings& s = meter.settings;
  const CompareFigures figures = compareFigures(meter);
  std::string text;
  text += "compare: " + wideToUtf8(meter.input_path) + "\n";  // a path of any length
  appendFormat(text,
               "placed as the converter would: %.3f fps from source frame %d, picture %dx%d at "
               "%d,%d in %s\n",
               s.frame_rate, s.start_frame, s.output_width, s.output_height, s.position_x,
               s.position_y, meter.screen8 ? "screen 8" : "screen 12");
  appendFormat(text, "source frames: %lld\n", static_cast<long long>(figures.source_frames));
  appendFormat(text, "frames shown on time: %lld\n",
               static_cast<long long>(figures.frames_on_time));
  appendFormat(text, "PSNR in time: %.2f dB\n", figures.psnr_in_time);
  // The ceiling is every frame on time in the default colour conversion, whichever encoder
  // made the movie: a "/hq" movie, in closer colours, may pass it.
  appendFormat(text, "ceiling (default colours): %.2f dB\n", figures.ceiling_psnr);
  appendFormat(text, "SSIM in time: %.4f (ceiling (default colours) %.4f)\n",
               figures.ssim_in_time, figures.ceiling_ssim);
  appendFormat(text,
               "whole (every picture against the source frame due within a second of its flip "
               "that it is closest to): %.2f dB\n",
               figures.whole_psnr);
  appendFormat(text, "worst 5 %% (the 5th percentile of the frames' whole figures): %.2f dB\n",
               figures.worst_whole_psnr);
  text +=
      "pictures' frames from their flips (the due time of the source frame that each picture "
      "is matched with, less the time of its flip): ";
  appendSpread(text, figures.timing);
  text += "\n";
  appendFormat(text,
               "cuts of the source (frames that change from the one before by a jump): %lld "
               "judged, %lld in the first second not judged\n",
               static_cast<long long>(figures.cuts_judged),
               static_cast<long long>(figures.cuts_in_first_second));
  appendCutDelayLine(text, figures);
  if (frame_list) {
    appendFrameList(text, meter);
    appendCutList(text, meter);
  }
  return text;
}
