#include "media/audio_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/media_fixture.h"
#include "platform/wide_text.h"
#include "support/fixture_video.h"

namespace {

constexpr int64_t kMarginSamples = 2 * kSampleRate;

/// What one extraction gave, and whether it left the source closed.
struct Extraction {
  bool succeeded = false;
  std::vector<uint8_t> samples;
  int64_t count = 0;
  std::string printed;
  bool source_closed = false;
};

std::vector<int16_t> readSigned16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

/// The samples that ffmpeg's own decoder and resampler make of a file: mono 16-bit at the
/// PCM port's rate, with the same default filter and channel mix.
std::vector<std::string> asTrackRaw() {
  return {"-ac", "1", "-ar", std::to_string(kSampleRate), "-f", "s16le", "-c:a", "pcm_s16le"};
}

class AudioTrackTest : public MediaFixtureTest {
 protected:
  static void SetUpTestSuite() { useFolder("audio-track"); }

  /// A lossless track at the PCM port's rate, which the resampler passes unchanged, and the
  /// same samples raw for comparison.
  static std::string losslessTrack(const std::string& name, const std::string& expression,
                                   double seconds, std::vector<int16_t>* raw = nullptr) {
    const std::string source = "aevalsrc=exprs='" + expression + "':s=" +
                               std::to_string(kSampleRate) + ":d=" + std::to_string(seconds);
    if (raw != nullptr) {
      *raw = readSigned16(fixture(name + ".raw", joinArgs({lavfi(source), asTrackRaw()})));
    }
    const bool flac = name.ends_with(".flac");
    return fixture(name, joinArgs({lavfi(source), {"-c:a", flac ? "flac" : "pcm_s16le",
                                                   "-sample_fmt", "s16"}}));
  }

  /// Opens the file for audio and extracts its track; a duration, when given, replaces the
  /// container's before the extraction.
  Extraction extract(const std::string& file, bool normalize = false,
                     std::optional<int64_t> duration = std::nullopt) {
    Extraction result;
    MediaSource source;
    SourceGuard guard{source};
    // The source borrows the path for as long as it is open.
    const std::wstring path = utf8ToWide(file);
    EXPECT_EQ(openMediaSource(path.c_str(), source, MediaKind::Audio), 0);
    if (source.format_context == nullptr) return result;
    if (duration) source.format_context->duration = *duration;
    prepare_(source);
    ConversionSettings settings;
    settings.normalize_volume = normalize;
    testing::internal::CaptureStdout();
    int64_t count = 0;
    uint8_t* samples = extractAudioTrack(source, settings, &count);
    result.printed = testing::internal::GetCapturedStdout();
    result.succeeded = samples != nullptr;
    result.count = count;
    if (samples != nullptr) result.samples.assign(samples, samples + count);
    result.source_closed = source.format_context == nullptr && source.decoder_context == nullptr;
    std::free(samples);
    return result;
  }

  /// Expects the track to be exactly the given 16-bit samples in 8 bits, then silence.
  static void expectTrack(const Extraction& track, const std::vector<int16_t>& expected) {
    ASSERT_TRUE(track.succeeded);
    ASSERT_GE(track.count, static_cast<int64_t>(expected.size()));
    int64_t wrong = 0;
    for (int64_t i = 0; i < track.count; ++i) {
      const size_t at = static_cast<size_t>(i);
      const uint8_t want = at < expected.size() ? toUnsignedSample(expected[at]) : kSilenceSample;
      if (track.samples[at] != want && wrong++ < 5) {
        ADD_FAILURE() << "sample " << i << ": " << int{track.samples[at]} << " instead of " << int{want};
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  void (*prepare_)(MediaSource&) = [](MediaSource&) {};
};


TEST(AudioTrackSampleTest, MapsSixteenBitSamplesToUnsignedEightBit) {
  struct Case {
    int16_t sample;
    uint8_t expected;
  } kCases[] = {{-32768, 0x00}, {-257, 0x7E}, {-256, 0x7F}, {-1, 0x7F},
                {0, 0x80},      {255, 0x80},  {256, 0x81},  {32767, 0xFF}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sample);
    EXPECT_EQ(toUnsignedSample(c.sample), c.expected);
  }
}

TEST(AudioTrackSampleTest, NormalizesToTheLoudestSample) {
  struct Case {
    std::vector<int16_t> samples;
    std::vector<int16_t> expected;
  } kCases[] = {
      {{16384, -16384, 1, 0}, {32767, -32767, 1, 0}},
      {{-32768, 32767, 100}, {-32767, 32766, 99}},  // -32768 counts as a peak of 32768
      {{0, 0, 0}, {0, 0, 0}},
      {{-3, 2}, {-32767, 21844}},
  };
  for (Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.samples));
    normalizeVolume(c.samples.data(), static_cast<int64_t>(c.samples.size()));
    EXPECT_EQ(c.samples, c.expected);
  }
}

TEST_F(AudioTrackTest, KeepsLosslessSamplesExactlyInEveryContainer) {
  const std::string tone = "0.6*sin(2*PI*440*t)+0.3*sin(2*PI*97*t)";
  for (const char* name : {"tone.wav", "tone.mkv", "tone.flac"}) {
    SCOPED_TRACE(name);
    std::vector<int16_t> raw;
    const Extraction track = extract(losslessTrack(name, tone, 1.5, &raw));
    EXPECT_EQ(track.count, (1 + 2) * kSampleRate);
    EXPECT_TRUE(track.source_closed);
    EXPECT_EQ(track.printed, "");
    expectTrack(track, raw);
  }
}

// The sound goes onto the movie's time line by its timestamps against the video's first
// frame (NUT keeps both exact): silence before a late start and in a gap, an early start
// cut; "/vol" weighs only what is placed.
TEST_F(AudioTrackTest, PlacesTheSoundByItsTimestampsAgainstThePicture) {
  const std::string tone = "0.5*sin(2*PI*440*t)";
  std::vector<int16_t> raw;
  losslessTrack("placed.wav", tone, 1, &raw);
  ASSERT_EQ(raw.size(), static_cast<size_t>(kSampleRate));
  const std::vector<std::string> sound =
      lavfi("aevalsrc=exprs='" + tone + "':s=" + std::to_string(kSampleRate) + ":d=1");
  const std::vector<std::string> picture = lavfi("color=c=red:s=32x24:r=10:d=1");
  const std::vector<std::string> codecs = {"-c:v", "mpeg4", "-c:a", "pcm_s16le"};
  auto shifted = [&](int64_t silence, int64_t cut) {
    std::vector<int16_t> track(static_cast<size_t>(silence), 0);
    track.insert(track.end(), raw.begin() + cut, raw.end());
    return track;
  };
  std::vector<int16_t> gap = raw;
  // Two seconds 0.1 s early (1570 samples) with the frames from 0.5 s to 0.9 s (the 9th to
  // the 14th) missing: the first stretch moves towards the start, the one after the gap
  // towards the end.
  std::vector<int16_t> long_raw;
  losslessTrack("placed-long.wav", tone, 2, &long_raw);
  std::fill(long_raw.begin() + 8 * 1024, long_raw.begin() + 14 * 1024, int16_t{0});
  const std::vector<int16_t> early_with_gap(long_raw.begin() + 1570, long_raw.end());
  // aevalsrc makes frames of 1024 samples: those from 0.3 s to 0.5 s are the 6th to 8th.
  std::fill(gap.begin() + 5 * 1024, gap.begin() + 8 * 1024, int16_t{0});
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<int16_t> expected;
  } kCases[] = {
      {"sound with the picture", joinArgs({picture, sound, codecs}), raw},
      {"sound a second late", joinArgs({picture, {"-itsoffset", "1"}, sound, codecs}),
       shifted(kSampleRate, 0)},
      // 0.5 s is 7849.5 samples: the nearest, halves away from zero.
      {"sound half a second early", joinArgs({{"-itsoffset", "0.5"}, picture, sound, codecs}),
       shifted(0, 7850)},
      {"a gap in the sound",
       joinArgs({picture,
                 lavfi("aevalsrc=exprs='" + tone + "':s=" + std::to_string(kSampleRate) +
                       ":d=1,aselect='not(between(t,0.3,0.5))'"),
                 codecs}),
       gap},
      {"early sound with a gap",
       joinArgs({{"-itsoffset", "0.1"},
                 lavfi("color=c=red:s=32x24:r=10:d=2"),
                 lavfi("aevalsrc=exprs='" + tone + "':s=" + std::to_string(kSampleRate) +
                       ":d=2,aselect='not(between(t,0.5,0.9))'"),
                 codecs}),
       early_with_gap},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        fixture(std::string("placed-") + std::to_string(&c - kCases) + ".nut", c.args);
    expectTrack(extract(file), c.expected);
  }
  // "/vol": the part of an early sound that is cut does not count for the loudest sample.
  const std::string loud_start =
      fixture("loud-start.nut", joinArgs({{"-itsoffset", "0.5"},
                                          picture,
                                          lavfi("aevalsrc=exprs='if(lt(t,0.4),0.9,0.25)':s=" +
                                                std::to_string(kSampleRate) + ":d=1"),
                                          codecs}));
  const Extraction normalized = extract(loud_start, true);
  ASSERT_TRUE(normalized.succeeded);
  EXPECT_EQ(normalized.samples[0], toUnsignedSample(32767));
}

TEST_F(AudioTrackTest, NormalizesTheVolumeOnRequest) {
  // Repeating patterns of exact 16-bit values: x/32768 in the expression is the sample x.
  struct Case {
    const char* name;
    const char* expression;
    bool normalize;
    std::vector<uint8_t> pattern;
  } kCases[] = {
      // Peak 16384: scaled by 32767/16384, so 129 becomes 257.
      {"half.wav", "if(eq(mod(n,3),0),0.5,if(eq(mod(n,3),1),-0.5,129/32768))", false, {0xC0, 0x40, 0x80}},
      {"half.wav", "if(eq(mod(n,3),0),0.5,if(eq(mod(n,3),1),-0.5,129/32768))", true, {0xFF, 0x00, 0x81}},
      // Peak -32768: scaled by 32767/32768, so 256 drops to 255.
      {"full.wav", "if(eq(mod(n,2),0),-1,256/32768)", false, {0x00, 0x81}},
      {"full.wav", "if(eq(mod(n,2),0),-1,256/32768)", true, {0x00, 0x80}},
      {"silent.wav", "0", true, {0x80}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.normalize ? " /vol" : ""));
    std::vector<int16_t> raw;
    const Extraction track = extract(losslessTrack(c.name, c.expression, 0.5, &raw), c.normalize);
    ASSERT_TRUE(track.succeeded);
    ASSERT_EQ(track.count, kMarginSamples);
    const int64_t sound = static_cast<int64_t>(raw.size());
    EXPECT_NEAR(sound, kSampleRate / 2, 1);
    int64_t wrong = 0;
    for (int64_t i = 0; i < track.count; ++i) {
      const uint8_t want = i < sound ? c.pattern[i % c.pattern.size()] : kSilenceSample;
      if (track.samples[i] != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(AudioTrackTest, ResamplesEveryFrameOfLongAndShortFramedCodecsToTheEnd) {
  // FLAC and PCM frames hold 4096 samples and more, each of which resamples to well over a
  // thousand; every one of them and the tail held in the resampler must reach the track.
  // Several channels are mixed into one as the library mixes them by default.
  const std::string stereo = "aevalsrc=exprs='0.5*sin(2*PI*300*t)|0.4*sin(2*PI*500*t)':s=44100:d=1.2";
  const std::string surround =
      "aevalsrc=exprs='0.3*sin(2*PI*300*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*700*t)|"
      "0.3*sin(2*PI*60*t)|0.3*sin(2*PI*900*t)|0.3*sin(2*PI*1100*t)':c=5.1:s=48000:d=1.2";
  struct Case {
    const char* name;
    const std::string& sound;
    std::vector<std::string> args;
  } kCases[] = {
      {"stereo.flac", stereo, {"-c:a", "flac"}},
      {"stereo.wav", stereo, {"-c:a", "pcm_s16le"}},
      {"stereo.mp3", stereo, {"-c:a", "libmp3lame"}},
      {"stereo.webm", stereo, {"-c:a", "libopus"}},
      {"stereo.ts", stereo, {"-c:a", "mp2"}},
      {"surround.flac", surround, {"-c:a", "flac"}},
      {"surround.mp4", surround, {"-c:a", "aac"}},
      {"video_and_sound.mp4", stereo,
       joinArgs({lavfi("color=c=red:s=32x24:r=10:d=1.2"), {"-map", "1:v", "-map", "0:a",
                                                          "-c:v", "libx264", "-c:a", "aac"}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = fixture(c.name, joinArgs({lavfi(c.sound), c.args}));
    const std::vector<int16_t> expected =
        readSigned16(fixture(std::string(c.name) + ".raw", joinArgs({{"-i", file}, asTrackRaw()})));
    ASSERT_GT(expected.size(), static_cast<size_t>(kSampleRate));
    const Extraction track = extract(file);
    EXPECT_EQ(track.count, (1 + 2) * kSampleRate);
    EXPECT_TRUE(track.source_closed);
    expectTrack(track, expected);
  }
}

TEST_F(AudioTrackTest, AStreamWithoutPacketsGivesSilence) {
  // Matroska states the sound's rate and channels in its header; MPEG-TS leaves them to the
  // packets, so there the decoder knows nothing of a stream that has none. The sound is cut
  // to nothing before its encoder: the ffmpeg tool then still declares the stream, where
  // "-frames:a 0" makes ffmpeg 7 write a broken Matroska file.
  struct Case {
    const char* file;
    const char* codec;
  } kCases[] = {{"no_audio_packets.mkv", "pcm_s16le"}, {"no_audio_packets.ts", "aac"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string file = fixture(
        c.file, joinArgs({lavfi("color=c=red:s=32x24:r=10:d=1"), lavfi("sine=r=8000:d=1"),
                          {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", c.codec,
                           "-af", "atrim=end_sample=0"}}));
    const Extraction track = extract(file, false, 1'000'000);
    ASSERT_TRUE(track.succeeded) << track.printed;
    EXPECT_EQ(track.count, (1 + 2) * kSampleRate);
    EXPECT_TRUE(track.source_closed);
    expectTrack(track, {});
  }
}

TEST_F(AudioTrackTest, SizesTheTrackFromTheContainerDuration) {
  std::vector<int16_t> raw;
  const std::string file = losslessTrack("short.wav", "0.25", 0.5, &raw);
  struct Case {
    int64_t duration;  // microseconds
    int64_t count;
  } kCases[] = {
      {10'900'000, (10 + 2) * kSampleRate},  // 188388
      {999'999, kMarginSamples},
      {0, kMarginSamples},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.duration);
    const Extraction track = extract(file, false, c.duration);
    EXPECT_EQ(track.count, c.count);
    expectTrack(track, raw);
  }
}

TEST_F(AudioTrackTest, DropsTheSoundBeyondTheStatedDuration) {
  std::vector<int16_t> raw;
  const std::string file = losslessTrack("long.wav", "0.25*sin(2*PI*100*t)", 3, &raw);
  ASSERT_GT(raw.size(), static_cast<size_t>(kMarginSamples));
  const Extraction track = extract(file, false, 0);
  ASSERT_EQ(track.count, kMarginSamples);
  raw.resize(kMarginSamples);
  expectTrack(track, raw);
}

TEST_F(AudioTrackTest, GrowsTheTrackWhenTheContainerTellsNoDuration) {
  std::vector<int16_t> raw;
  const std::string file = losslessTrack("unknown.wav", "0.25*sin(2*PI*100*t)", 1.5, &raw);
  for (int64_t duration : {AV_NOPTS_VALUE, int64_t{-5}}) {
    SCOPED_TRACE(duration);
    const Extraction track = extract(file, false, duration);
    EXPECT_EQ(track.count, static_cast<int64_t>(raw.size()) + kMarginSamples);
    EXPECT_TRUE(track.source_closed);
    expectTrack(track, raw);
  }
}

TEST_F(AudioTrackTest, FollowsAChangeOfChannelsAndRateInMidStream) {
  // Two MP3 streams, stereo at 44100 Hz and then mono at 22050 Hz, one after the other.
  const std::string first = fixture(
      "stereo_part.mp3",
      joinArgs({lavfi("aevalsrc=exprs='0.5*sin(2*PI*300*t)|0.5*sin(2*PI*300*t)':s=44100:d=0.5"),
                {"-c:a", "libmp3lame"}}));
  const std::string second = fixture(
      "mono_part.mp3",
      joinArgs({lavfi("aevalsrc=exprs='0.5*sin(2*PI*300*t)':s=22050:d=0.5"), {"-c:a", "libmp3lame"}}));
  const std::string joined = joinFiles(first, second, "joined.mp3");
  const Extraction track = extract(joined, false, 2'000'000);
  ASSERT_TRUE(track.succeeded);
  EXPECT_EQ(track.printed, "");
  int64_t last_sound = -1;
  for (int64_t i = 0; i < track.count; ++i) {
    if (track.samples[i] != kSilenceSample) last_sound = i;
  }
  // Both halves, each about half a second, plus the coders' padding.
  EXPECT_GT(last_sound, kSampleRate * 95 / 100);
  EXPECT_LT(last_sound, kSampleRate * 115 / 100);
}

TEST_F(AudioTrackTest, ASoundDescribedOnlyByItsFramesIsSetUpAtTheFirstFrame) {
  // The decoder learns the rate from the first frame, as it does in MPEG-TS; the track is the
  // one that it gives when it knows the rate from the start.
  const std::string file = fixture(
      "undescribed.ts", joinArgs({lavfi("color=c=red:s=32x24:r=10:d=1"),
                                  lavfi("aevalsrc=exprs='0.5*sin(2*PI*300*t)':s=44100:d=1"),
                                  {"-c:v", "mpeg4", "-c:a", "mp2"}}));
  const Extraction described = extract(file);
  ASSERT_TRUE(described.succeeded);
  prepare_ = [](MediaSource& source) { source.decoder_context->sample_rate = 0; };
  const Extraction undescribed = extract(file);
  EXPECT_EQ(undescribed.printed, "");
  ASSERT_TRUE(undescribed.succeeded);
  EXPECT_TRUE(undescribed.samples == described.samples);
}

TEST_F(AudioTrackTest, AResamplerThatCannotBeSetUpFailsAndClosesTheSource) {
  const std::string file = losslessTrack("plain.wav", "0.25", 0.2);
  // More channels than the resampler can mix.
  prepare_ = [](MediaSource& source) {
    av_channel_layout_uninit(&source.decoder_context->ch_layout);
    source.decoder_context->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    source.decoder_context->ch_layout.nb_channels = 100;
  };
  const Extraction track = extract(file);
  EXPECT_FALSE(track.succeeded);
  EXPECT_EQ(track.printed, "音声のリサンプラを設定できませんでした\n");
  EXPECT_TRUE(track.source_closed);
}

}  // namespace
