/*
 * Closes a written file before freeing the context that holds its handle, and turns FFmpeg error
 * codes into text.
 */
#include "media/ffmpeg_handles.h"

extern "C" {
#include <libavutil/error.h>
}

void OutputFormatFree::operator()(AVFormatContext* format) const {
  if (format != nullptr && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
}

std::string avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}
