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
/// One second in half T-states: how far back a picture is matched with the source.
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

/// The match of the picture on the screen, which judgement (of the frame due at due_half)
/// sees: for a new picture the closest of the source frames due from one second before its
/// flip to its flip (with the flip's slack); for one seen before, the frame judged now when
/// it is due at that moment too (a source faster than the video fields) and closer, or as
/// close. Then the frames that saw the picture before take the new match as well.
void matchPicture(CompareMeter& meter, FrameJudgement& judgement, int64_t due_half,
                  bool new_picture) {
  const int64_t shown_half = 2 * meter.picture_shown;
  const int64_t latest_half = shown_half + 2 * kFlipLatenessSlackTStates;
  const FrameMatch own{meter.next_frame, judgement.squared_error};
  if (new_picture) {
    meter.picture_match = closestRecentFrame(meter.recent, meter.shown_rgb.data(), meter.area,
                                             shown_half - kSecondHalfTStates, latest_half, own);
  } else if (due_half <= latest_half && own.squared_error <= meter.picture_match.squared_error) {
    meter.picture_match = own;
    for (auto it = meter.frames.rbegin(); it != meter.frames.rend() && it->picture == meter.picture;
         ++it) {
      it->whole_frame = own.frame;
      it->whole_squared_error = own.squared_error;
    }
  }
  judgement.whole_frame = meter.picture_match.frame;
  judgement.whole_squared_error = meter.picture_match.squared_error;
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
  matchPicture(meter, judgement, due_half, new_picture);
  meter.frames.push_back(judgement);
  // A picture yet to appear is shown by a flip after this moment: the frames due more than a
  // second before it are no match for it.
  forgetFramesBefore(meter.recent, seen_half - kSecondHalfTStates);
}

double meanSquaredError(uint64_t squared_error, int64_t levels) {
  return static_cast<double>(squared_error) / static_cast<double>(levels);
}

void appendFrameList(std::string& text, const CompareMeter& meter) {
  const int64_t levels = areaLevels(meter.area);
  text +=
      "frame errors (MSE per colour level over the picture area; picture 0 is the first "
      "picture, n the n-th page flip's; whole: the source frame that the picture is matched "
      "with, and its error against it):\n";
  for (size_t j = 0; j < meter.frames.size(); ++j) {
    const FrameJudgement& f = meter.frames[j];
    appendFormat(text,
                 "  frame %lld: due at T-state %.1f, picture %lld, MSE %.3f (%.2f dB), "
                 "ceiling MSE %.3f (%.2f dB), SSIM %.4f, ceiling SSIM %.4f, whole: source "
                 "frame %lld, MSE %.3f (%.2f dB)\n",
                 static_cast<long long>(j), dueHalf(meter, static_cast<int64_t>(j)) / 2.0,
                 static_cast<long long>(f.picture),
                 meanSquaredError(f.squared_error, levels), psnrOf(f.squared_error, levels),
                 meanSquaredError(f.ceiling_squared_error, levels),
                 psnrOf(f.ceiling_squared_error, levels), f.ssim, f.ceiling_ssim,
                 static_cast<long long>(f.whole_frame),
                 meanSquaredError(f.whole_squared_error, levels),
                 psnrOf(f.whole_squared_error, levels));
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
  return figures;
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
               "whole (every picture against the source frame of the second before it that it "
               "is closest to): %.2f dB\n",
               figures.whole_psnr);
  appendFormat(text, "worst 5 %% (the 5th percentile of the frames' whole figures): %.2f dB\n",
               figures.worst_whole_psnr);
  if (frame_list) appendFrameList(text, meter);
  return text;
}
