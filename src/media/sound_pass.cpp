#include "media/sound_pass.h"

#include <algorithm>
#include <array>

namespace {

/// Silence is given in pieces of this many samples.
constexpr int64_t kSilencePieceSamples = 4096;
constexpr std::array<int16_t, kSilencePieceSamples> kSilencePiece{};

/// Gives silence up to movie sample end (no further than count).
bool giveSilenceTo(SoundPass& pass, int64_t end) {
  end = std::min(end, pass.count);
  while (pass.given < end) {
    const int64_t n = std::min(end - pass.given, kSilencePieceSamples);
    if (!passSamples(pass.output, kSilencePiece.data(), n)) return false;
    pass.given += n;
  }
  return true;
}

/// Gives the samples that go to movie sample movie_pos on, after the silence before them.
bool givePlaced(SoundPass& pass, const int16_t* samples, int64_t n, int64_t movie_pos) {
  if (pass.output.take == nullptr || movie_pos >= pass.count) return true;
  // The pieces lie on the movie in the order of the track, none over another.
  if (!giveSilenceTo(pass, movie_pos)) return false;
  const int64_t skip = pass.given - movie_pos;
  const int64_t taken = std::min(n - skip, pass.count - pass.given);
  if (taken <= 0) return true;
  if (!passSamples(pass.output, samples + skip, taken)) return false;
  pass.given += taken;
  return true;
}

/// Lays decoded samples that follow the ones laid so far.
bool layDecoded(SoundPass& pass, const int16_t* samples, int64_t n) {
  n = std::min(n, pass.keep_limit - pass.kept);
  if (n <= 0) return true;
  const int64_t first = pass.laying.track_pos;
  pass.kept += n;
  bool ok = true;
  laySamples(pass.laying, pass.decoder.timeline, n, [&](int64_t from, int64_t to, int64_t movie_pos) {
    if (ok) ok = givePlaced(pass, samples + (from - first), to - from, movie_pos);
  });
  return ok;
}

/// Starts the laying once the video's first frame is known, with the samples that waited.
/// The laying needs the sound's first timestamp as well as the video's.
bool startLayingWhenSettled(SoundPass& pass) {
  const SoundDecoder& decoder = pass.decoder;
  if (pass.laying_started || !videoStartSettled(decoder) ||
      !(decoder.timeline.started || decoder.ended))
    return true;
  startSoundLaying(pass.laying, pass.decoder.timeline, settledVideoStart(pass.decoder));
  pass.laying_started = true;
  std::vector<int16_t> waiting;
  waiting.swap(pass.waiting);
  return layDecoded(pass, waiting.data(), static_cast<int64_t>(waiting.size()));
}

bool takeDecoded(void* context, const int16_t* samples, int64_t n) {
  auto& pass = *static_cast<SoundPass*>(context);
  if (!startLayingWhenSettled(pass)) return false;
  if (pass.laying_started) return layDecoded(pass, samples, n);
  pass.waiting.insert(pass.waiting.end(), samples, samples + n);
  return true;
}

}  // namespace

bool startSoundPass(SoundPass& pass, MediaSource& source, int64_t keep_limit, int64_t count,
                    SampleStream output) {
  pass.keep_limit = keep_limit;
  pass.count = output.take != nullptr ? count : 0;
  pass.output = output;
  return startSoundDecoder(pass.decoder, source, SampleStream{&pass, takeDecoded});
}

bool stepSoundPass(SoundPass& pass) {
  if (pass.failed) return false;
  pass.failed = !decodeSoundStep(pass.decoder) || !startLayingWhenSettled(pass);
  return !pass.failed;
}

bool finishSoundPass(SoundPass& pass) {
  while (!pass.decoder.ended)
    if (!stepSoundPass(pass)) return false;
  pass.failed = !startLayingWhenSettled(pass) || !giveSilenceTo(pass, pass.count);
  return !pass.failed;
}
