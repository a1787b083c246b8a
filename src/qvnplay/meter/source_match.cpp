/*
 * Tests the pictures and the sound separately for distance from the video, and words a verdict
 * only when both are far.
 */
#include "qvnplay/meter/source_match.h"

#include "qvnplay/output/report_text.h"

namespace {

// Negative when the pictures beat the ceiling; a ceiling of 40 dB and a whole of 33 give 7, past
// the limit of 6.
double picturesBelowCeiling(const CompareFigures& pictures) {
  return pictures.ceiling_psnr - pictures.whole_psnr;
}

bool picturesFar(const CompareFigures& pictures) {
  // A comparison of no frame, or of pictures without error, has no distance to tell.
  return pictures.source_frames > 0 && picturesBelowCeiling(pictures) > kFarPicturesBelowCeilingDb;
}

bool soundFar(const SoundFigures* sound) {
  // The null test must stay first, as sound is optional.
  return sound != nullptr && sound->played.judged && sound->played.matched &&
         sound->played.snr_db < kFarSoundSnrDb;
}

}  // namespace

bool movieIsOfAnotherVideo(const CompareFigures& pictures, const SoundFigures* sound) {
  return picturesFar(pictures) && soundFar(sound);
}

std::string buildSourceMatchLine(const CompareFigures& pictures, const SoundFigures* sound) {
  // Past this return soundFar has held, so sound is not null and can be read below.
  if (!movieIsOfAnotherVideo(pictures, sound)) return "";
  std::string text;
  appendFormat(text,
               "verdict: the movie cannot be of this video: its pictures and its sound are both "
               "far from the video's (whole %.2f dB below the ceiling, sound SNR %.2f dB); it "
               "was made from another video, or from another stretch of this one (/ss, /start)\n",
               picturesBelowCeiling(pictures), sound->played.snr_db);
  return text;
}
