#include "media/ffmpeg_handles.h"

extern "C" {
#include <libavutil/error.h>
}

std::string avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}
