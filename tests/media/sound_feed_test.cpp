#include "media/sound_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/audio_track.h"
#include "media/loudness_correction.h"
#include "media/media_fixture.h"
#include "platform/wide_text.h"

namespace {

class SoundFeedTest : public MediaFixtureTest {
 protected:
  static void SetUpTestSuite() { useFolder("sound-feed"); }

  /// A clip of 6 s whose sound starts 1.5 s after the picture: a quiet tone with loud
  /// bursts, which /loud's limiter holds, and a pause.
  static std::string clip() {
    return fixture("feed.mkv",
                   joinArgs({lavfi("color=c=blue:s=64x48:r=10:d=6"), {"-itsoffset", "1.5"},
                             lavfi("aevalsrc=exprs='(0.01*sin(2*PI*300*t)+"
                                   "0.9*sin(2*PI*2000*t)*lt(mod(10*t,1),0.02))*not(between(t,2,2.5))'"
                                   ":s=44100:d=4"),
                             {"-c:v", "mpeg4", "-c:a", "flac"}}));
  }

  /// The whole 16-bit track that the same settings make in one go.
  static std::vector<int16_t> wholeTrack(const std::wstring& path, const ConversionSettings& settings) {
    MediaSource source;
    EXPECT_EQ(openMediaSource(path.c_str(), source, MediaKind::Audio), 0);
    int64_t count = 0;
    int16_t* wide = extractAudioTrack16(source, settings, &count);
    std::vector<int16_t> track;
    if (wide != nullptr) track.assign(wide, wide + count);
    std::free(wide);
    return track;
  }
};

// The track made a little at a time beside the movie is the track made whole: its 8-bit
// samples, and the 16-bit ones in the window, which keeps no more than the last seconds.
TEST_F(SoundFeedTest, MadePieceByPieceItIsTheWholeTrack) {
  const std::wstring path = utf8ToWide(clip());
  struct Case {
    const char* name;
    bool normalize;
    bool loud;
  } const kCases[] = {{"plain", false, false}, {"/vol", true, false}, {"/loud", false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings;
    settings.normalize_volume = c.normalize;
    settings.loudness_correction = c.loud;
    const std::vector<int16_t> whole = wholeTrack(path, settings);
    ASSERT_FALSE(whole.empty());

    MediaSource source;
    ASSERT_EQ(openMediaSource(path.c_str(), source, MediaKind::Audio), 0);
    SoundFeed feed;
    ASSERT_TRUE(openSoundFeed(feed, source, settings, true));
    ASSERT_EQ(feed.count, static_cast<int64_t>(whole.size()));
    // The limiter takes enough off the bursts that the gain is made up again.
    if (c.loud) {
      EXPECT_GE(feed.plan.gains.size(), 2u);
    }
    size_t most_kept = 0;
    for (int64_t pos = 0; pos < feed.count; pos += 700) {
      keepWideSoundFrom(feed, pos - kSampleRate);
      ASSERT_TRUE(feedSoundUpTo(feed, pos + 1000));
      const SampleBuffer made = feedSamples(feed);
      ASSERT_GE(made.count, std::min(pos + 1000, feed.count));
      ASSERT_LE(made.wide_base, std::max<int64_t>(pos - kSampleRate, 0));
      ASSERT_EQ(made.wide_end, made.count);
      for (int64_t i = made.wide_base; i < made.wide_end; ++i)
        ASSERT_EQ(made.wide_samples[i - made.wide_base], whole[static_cast<size_t>(i)]) << i;
      most_kept = std::max(most_kept, feed.window.samples.size());
    }
    EXPECT_LE(most_kept, static_cast<size_t>(10 * kSampleRate));
    for (int64_t i = 0; i < feed.count; ++i)
      ASSERT_EQ(feed.samples[i], toUnsignedSample(whole[static_cast<size_t>(i)])) << i;
  }
}

// "/loud" found pass by pass, each through all the gains before it, levels the track as the
// gains applied one after the other to the track in memory do.
TEST_F(SoundFeedTest, LoudnessInPassesIsTheLevelingInMemory) {
  const std::wstring path = utf8ToWide(clip());
  ConversionSettings plain;
  std::vector<int16_t> in_memory = wholeTrack(path, plain);
  ASSERT_TRUE(correctLoudness(in_memory.data(), static_cast<int64_t>(in_memory.size())));
  ConversionSettings loud;
  loud.loudness_correction = true;
  EXPECT_TRUE(wholeTrack(path, loud) == in_memory);
}

}  // namespace
