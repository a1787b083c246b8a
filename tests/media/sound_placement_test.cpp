#include "media/sound_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

#include "media/audio_track.h"

namespace {

// Timestamps counted in samples at the PCM port's rate, so that every position is exact.
constexpr AVRational kSampleBase{1, kSampleRate};
constexpr int kFrameSamples = 1000;
/// The tolerance in samples: 0.075 s.
constexpr int64_t kToleranceSamples = 1177;

struct SoundFrame {
  int64_t timestamp;
  int samples = kFrameSamples;
  int rate = kSampleRate;
};

/// Frames of 1000 samples at the given timestamps, laid end to end in the decoded track.
std::vector<SoundFrame> framesAt(const std::vector<int64_t>& timestamps) {
  std::vector<SoundFrame> frames;
  for (int64_t timestamp : timestamps) frames.push_back({timestamp});
  return frames;
}

/// Frames that follow on from each other from first on, each moved by the offset given for it.
std::vector<SoundFrame> evenFrames(int64_t first, int count, int64_t step_off = 0) {
  std::vector<SoundFrame> frames;
  for (int i = 0; i < count; ++i) frames.push_back({first + i * (kFrameSamples + step_off)});
  return frames;
}

std::string describe(const std::vector<SoundPiece>& pieces) {
  std::string text;
  for (const SoundPiece& piece : pieces)
    text += "[" + std::to_string(piece.track_from) + "," + std::to_string(piece.track_to) + ")@" +
            std::to_string(piece.movie_pos) + " ";
  return text;
}

/// Adds a piece to the list, joined to the one before when it follows on from it on both.
void appendJoined(std::vector<SoundPiece>& pieces, const SoundPiece& piece) {
  if (!pieces.empty()) {
    SoundPiece& last = pieces.back();
    if (last.track_to == piece.track_from &&
        last.movie_pos + (last.track_to - last.track_from) == piece.movie_pos) {
      last.track_to = piece.track_to;
      return;
    }
  }
  pieces.push_back(piece);
}

/// The pieces of the decoded track of the frames, against a video that starts at sample 0.
/// The sound is also laid as it is decoded, each frame's samples after its note: that
/// gives the same pieces.
std::string placed(const std::vector<SoundFrame>& frames, bool video_known = true,
                   bool container_jumps = false) {
  VideoStart video;
  video.known = video_known;
  video.timestamp = 0;
  video.time_base = AVRational{1, 1000};
  SoundTimeline timeline;
  timeline.jumps.container_jumps = container_jumps;
  SoundLaying laying;
  std::vector<SoundPiece> laid;
  int64_t track_pos = 0;
  for (const SoundFrame& frame : frames) {
    noteSoundFrame(timeline, frame.timestamp, kSampleBase, frame.samples, frame.rate, track_pos);
    if (track_pos == 0) startSoundLaying(laying, timeline, video);
    const int64_t samples = static_cast<int64_t>(frame.samples) * kSampleRate / frame.rate;
    laySamples(laying, timeline, samples, [&](int64_t from, int64_t to, int64_t movie_pos) {
      appendJoined(laid, {from, to, movie_pos});
    });
    track_pos += samples;
  }
  const std::string pieces = describe(placeSound(timeline, video, track_pos));
  EXPECT_EQ(describe(laid), pieces);
  return pieces;
}

TEST(SoundPlacement, PlacesTheSoundByItsTimestampsAgainstTheVideosFirstFrame) {
  constexpr int64_t kNone = AV_NOPTS_VALUE;
  constexpr int64_t kHalfSecond = kSampleRate / 2;  // 7849
  struct Case {
    const char* name;
    std::vector<SoundFrame> frames;
    bool video_known;
    bool container_jumps;
    const char* pieces;
  } const kCases[] = {
      {"starts with the picture", evenFrames(0, 5), true, false, "[0,5000)@0 "},
      // Priming, the reordering of the video, milliseconds: none of it moves a sample.
      {"starts within the tolerance before", evenFrames(-kToleranceSamples, 5), true, false,
       "[0,5000)@0 "},
      {"starts within the tolerance after", evenFrames(kToleranceSamples, 5), true, false,
       "[0,5000)@0 "},
      {"timestamps that jitter", framesAt({0, 1013, 1990, 3000, 4060}), true, false, "[0,5000)@0 "},
      {"starts a second late", evenFrames(kSampleRate, 3), true, false, "[0,3000)@15699 "},
      {"starts half a second early", evenFrames(-kHalfSecond, 10), true, false, "[7849,10000)@0 "},
      {"a gap of half a second", framesAt({0, 1000, 2000, 3000 + kHalfSecond, 4000 + kHalfSecond}),
       true, false, "[0,3000)@0 [3000,5000)@10849 "},
      {"an overlap: the overlapping part is cut", framesAt({0, 1000, 2000, 1000, 2000, 3000}), true,
       false, "[0,3000)@0 [5000,6000)@3000 "},
      {"an overlap longer than what follows it", framesAt({0, 1000, 2000, 3000, 0, 1000 + 4000}),
       true, false, "[0,4000)@0 [5000,6000)@5000 "},
      // 8 samples more per frame: off by more than the tolerance after 148 frames, then once
      // more after as many again.
      {"timestamps that drift", evenFrames(0, 300, 8), true, false,
       "[0,148000)@0 [148000,296000)@149184 [296000,300000)@298368 "},
      {"a clock set anew where timestamps may jump", framesAt({0, 1000, 2000, 0, 1000}), true, true,
       "[0,5000)@0 "},
      {"the rate changes",
       {{0, 1000, kSampleRate}, {1000, 2000, 2 * kSampleRate}, {2000, 1000, kSampleRate}},
       true,
       false,
       "[0,3000)@0 "},
      {"a first frame without a timestamp: as decoded", framesAt({kNone, 5000, 9000}), true, false,
       "[0,3000)@0 "},
      {"no video start: as decoded from the first sample", evenFrames(kSampleRate, 3), false, false,
       "[0,3000)@0 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placed(c.frames, c.video_known, c.container_jumps), c.pieces);
  }
}

TEST(SoundPlacement, TheToleranceIsWhatOrdinaryFilesStayInside) {
  // Muxers start the sound of ordinary files up to about 50 ms either side of the picture.
  EXPECT_EQ(kToleranceSamples, static_cast<int64_t>(kSoundTimingToleranceSeconds * kSampleRate));
  EXPECT_GT(kSoundTimingToleranceSeconds, 0.05);
  EXPECT_LT(kSoundTimingToleranceSeconds, 0.1);
}

}  // namespace
