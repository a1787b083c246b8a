#include "picture/next_picture.h"

#include "media/video_fetch.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/screen12.h"
#include "picture/screen8.h"

void convertCanvas(const ConversionSettings& settings, const Canvas& canvas, VramImage out) {
  if (settings.hq) {
    if (settings.screen8) {
      convertHqScreen8(canvas, out);
    } else {
      convertHqScreen12(canvas, out);
    }
  } else if (settings.screen8) {
    convertScreen8(canvas, out);
  } else {
    convertScreen12(canvas, out);
  }
}

int convertNextFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas,
                     VramImage out) {
  // At the end of the video the previous picture must survive: the run keeps encoding
  // against it, so nothing is written into out.
  if (fetchVideoFrame(source, settings, canvas) != 0) return -1;
  convertCanvas(settings, canvas, out);
  return 0;
}

int convertNextHqFrame(MediaSource& source, const ConversionSettings& settings, Canvas& canvas,
                       HqPictureFilter& filter, VramImage out) {
  if (fetchVideoFrame(source, settings, canvas) != 0) return -1;
  convertHqPicture(filter, canvas, settings.screen8, out);
  return 0;
}
