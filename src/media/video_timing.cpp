/*
 * Reads the stream's rate and length from container fields, trying a second field where the first
 * is unset; the fraction is given only where the double is usable, so both forms reject the same
 * rates.
 */
#include "media/video_timing.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

AVRational streamRate(const MediaSource& source) {
  const AVStream* stream = source.format_context->streams[source.stream_index];
  AVRational rate = stream->avg_frame_rate;
  if (rate.num == 0 || rate.den == 0) rate = stream->r_frame_rate;
  return rate;
}

}  // namespace

double videoFrameRate(const MediaSource& source) {
  const AVRational rate = streamRate(source);
  // The base rate may be unset too, so its denominator is checked before the division.
  if (rate.den == 0) return 0.0;
  const double fps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
  return std::isfinite(fps) && fps > 0.0 ? fps : 0.0;
}

AVRational videoFrameRateRational(const MediaSource& source) {
  if (videoFrameRate(source) == 0.0) return AVRational{0, 1};
  const AVRational rate = streamRate(source);
  AVRational positive{0, 1};
  // Reduces the fraction and moves any sign to the numerator: -50/-2 passes the check above as 25
  // and becomes 25/1.
  av_reduce(&positive.num, &positive.den, rate.num, rate.den, INT32_MAX);
  return positive;
}

double videoDurationSeconds(const MediaSource& source) {
  const AVStream* stream = source.format_context->streams[source.stream_index];
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  const int64_t whole = source.format_context->duration;
  // Unlike the stream's duration, this one counts microseconds: 2500000 gives 2.5.
  if (whole != AV_NOPTS_VALUE && whole > 0) return static_cast<double>(whole) / AV_TIME_BASE;
  return kDurationUnknown;
}
