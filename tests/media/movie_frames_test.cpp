// The movie's frames: picked by their timestamps, turned upright as players turn them, and
// through the graph of "/vf". The turned and filtered movies are checked against the ffmpeg
// tool: its own upright or filtered copy of the clip, lossless, converted as it stands, must
// give the same movie byte for byte.
#include "media/movie_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/media_fixture.h"
#include "platform/wide_text.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// Frames whose red level climbs by 10 per frame, at 10 frames per second, so that the frame
/// that each movie frame shows can be read back from its colour.
const char* const kRamp = "color=c=black:s=64x48:r=10:d=2,format=rgb24,geq=r='N*10':g=128:b=64";
constexpr int kRampStep = 10;

/// A clip with a picture that is not the same turned or mirrored, and a tone, lossless.
std::vector<std::string> lopsidedClip(const std::string& codec) {
  return joinArgs({lavfi("testsrc2=s=96x64:r=10:d=1"),
                   lavfi("sine=f=440:d=1"),
                   {"-c:v", codec, "-c:a", "pcm_s16le"}});
}

/// The same MOV file with the display matrix of its video track (the first track) replaced.
void writeTrackMatrix(const std::string& from, const std::string& to,
                      const std::array<int32_t, 9>& matrix) {
  Bytes bytes = readFileBytes(from);
  const std::string box = "tkhd";
  const auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
  ASSERT_NE(at, bytes.end());
  // After the type: version and flags, two times, the track, a reserved word, the duration,
  // 8 reserved bytes, layer and group, volume and 2 reserved bytes; then the matrix.
  const size_t matrix_at = static_cast<size_t>(at - bytes.begin()) + 44;
  ASSERT_EQ(bytes[matrix_at - 40], 0) << "a version 1 track header";
  for (size_t i = 0; i < matrix.size(); ++i) {
    const uint32_t value = static_cast<uint32_t>(matrix[i]);
    for (int b = 0; b < 4; ++b)
      bytes[matrix_at + 4 * i + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
  }
  writeFileBytes(to, bytes);
}

MovieConversion convert(const std::string& input, const std::string& movie,
                        const std::vector<std::string>& options) {
  return convertToMovie(kQvnconvPath, input, options, movie);
}

std::string afterSourceLine(const std::string& printed) {
  const size_t source = printed.find("source:");
  return source == std::string::npos ? printed : printed.substr(printed.find('\n', source));
}

class MovieFramesTest : public MediaFixtureTest {
 protected:
  static void SetUpTestSuite() { useFolder("movie-frames"); }

  /// The red level and the movie frames of every frame that the movie shows, from the start
  /// frame on.
  std::string pickedFrames(const std::string& file, int64_t start_frame = 0) {
    MediaSource source;
    SourceGuard guard{source};
    EXPECT_EQ(openMediaSource(utf8ToWide(file).c_str(), source, MediaKind::Video), 0);
    if (source.format_context == nullptr) return "";
    allocateFrameAndPacket(source);
    ConversionSettings settings;
    settings.output_width = 64;
    settings.output_height = 48;
    auto canvas = std::make_unique<Canvas>();
    EXPECT_TRUE(startMovieFrames(source, start_frame));
    std::string picked;
    int64_t count = 0;
    while (fetchMovieFrame(source, settings, *canvas, &count) == 0 && picked.size() < 1000) {
      const int red = canvas->bytes[kCanvasRowBytes * 24 + kCanvasPixelBytes * 32];
      picked +=
          std::to_string((red + kRampStep / 2) / kRampStep) + "x" + std::to_string(count) + " ";
    }
    return picked;
  }
};

TEST_F(MovieFramesTest, PicksTheFramesByTheirTimestamps) {
  const std::vector<std::string> lossless = {"-c:v", "ffv1", "-fps_mode", "passthrough"};
  struct Case {
    const char* name;
    const char* select;  // frames kept of the 20
    const char* container;
    int64_t start_frame;
    const char* picked;  // frame (its red level / 10) x movie frames
  } const kCases[] = {
      {"every frame", "1", "mkv", 0,
       "0x1 1x1 2x1 3x1 4x1 5x1 6x1 7x1 8x1 9x1 10x1 11x1 12x1 13x1 14x1 15x1 16x1 17x1 18x1 "
       "19x1 "},
      {"10 then 5 frames per second", "lt(n,10)+not(mod(n,2))", "mkv", 0,
       "0x1 1x1 2x1 3x1 4x1 5x1 6x1 7x1 8x1 9x1 10x2 12x2 14x2 16x2 18x1 "},
      {"a frame missing", "not(eq(n,3))", "mkv", 0,
       "0x1 1x1 2x2 4x1 5x1 6x1 7x1 8x1 9x1 10x1 11x1 12x1 13x1 14x1 15x1 16x1 17x1 18x1 19x1 "},
      {"frames missing, from a start frame", "not(between(n,4,6))", "mkv", 5,
       "3x2 7x1 8x1 9x1 10x1 11x1 12x1 13x1 14x1 15x1 16x1 17x1 18x1 19x1 "},
      {"frames missing in a transport stream", "not(between(n,4,6))", "ts", 0,
       "0x1 1x1 2x1 3x4 7x1 8x1 9x1 10x1 11x1 12x1 13x1 14x1 15x1 16x1 17x1 18x1 19x1 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        fixture(std::string("picked-") + std::to_string(&c - kCases) + "." + c.container,
                joinArgs({lavfi(std::string(kRamp) + ",select='" + c.select + "'"),
                          std::string(c.container) == "ts"
                              ? std::vector<std::string>{"-c:v", "libx264", "-qp", "0", "-pix_fmt",
                                                         "yuv444p", "-fps_mode", "passthrough"}
                              : lossless}));
    EXPECT_EQ(pickedFrames(file, c.start_frame), c.picked);
  }
}

// A clip with a display matrix gives the movie of the ffmpeg tool's upright copy of it; a
// quarter turn makes the picture portrait, fitted as such (with "/a" too).
TEST_F(MovieFramesTest, TurnsPicturesUprightAsTheFfmpegToolDoes) {
  const std::string clip = fixture("lopsided.mov", lopsidedClip("png"));
  constexpr int32_t kOne = 0x10000;
  constexpr int32_t kW = 0x40000000;
  struct Case {
    const char* name;
    std::array<int32_t, 9> matrix;
    std::vector<std::string> options;
    const char* size;
  } const kCases[] = {
      {"a quarter turn clockwise", {0, kOne, 0, -kOne, 0, 0, 0, 0, kW}, {}, "140x210"},
      {"a quarter turn clockwise, /a", {0, kOne, 0, -kOne, 0, 0, 0, 0, kW}, {"/a"}, "128x208"},
      {"a quarter turn the other way", {0, -kOne, 0, kOne, 0, 0, 0, 0, kW}, {"/sc8"}, "141x212"},
      {"a half turn", {-kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, {}, "256x171"},
      {"mirrored", {-kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, {"/hq"}, "256x171"},
      {"upside down", {kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, {}, "256x171"},
      {"a quarter turn, mirrored", {0, kOne, 0, kOne, 0, 0, 0, 0, kW}, {}, "140x210"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string turned = path("turned.mov");
    writeTrackMatrix(clip, turned, c.matrix);
    const std::string upright = path("upright.mkv");
    ASSERT_TRUE(makeVideoWithFfmpeg({"-i", turned, "-c:v", "ffv1", "-c:a", "copy"}, upright));
    const MovieConversion ours = convert(turned, path("turned.qvn"), c.options);
    const MovieConversion theirs = convert(upright, path("upright.qvn"), c.options);
    const MovieConversion unturned = convert(clip, path("clip.qvn"), c.options);
    ASSERT_EQ(ours.result.status, 0) << ours.result.out;
    EXPECT_NE(ours.result.out.find(std::string("output size:") + c.size + "\n"), std::string::npos)
        << ours.result.out;
    // The source line shows the picture as decoded; what follows it is the same.
    EXPECT_EQ(afterSourceLine(ours.result.out), afterSourceLine(theirs.result.out));
    EXPECT_TRUE(ours.movie == theirs.movie);
    EXPECT_FALSE(ours.movie == unturned.movie);
  }
}

// "/vf" gives the movie of the ffmpeg tool's copy of the clip through the same graph (in
// every picture mode), fitted from the size that the graph gives. The movie keeps the
// clip's frame rate: of the two pictures per frame that "bwdif" makes from the fields, it
// shows the one that FFmpeg's fps filter keeps at that rate.
TEST_F(MovieFramesTest, FiltersEveryFrameAsTheFfmpegToolDoes) {
  const std::string clip = fixture("clip.mkv", lopsidedClip("ffv1"));
  std::ofstream(path("words.srt")) << "1\n00:00:00,200 --> 00:00:00,800\nMSX\n";
  const struct Case {
    const char* name;
    std::string graph;
  } kCases[] = {
      {"deinterlaced", "bwdif=mode=send_frame"},
      {"deinterlaced the older way", "yadif"},
      {"a crop of black borders", "crop=80:48:8:8"},
      {"anamorphic 16:9", "scale=iw*4/3:ih,setsar=1"},
      {"brighter", "eq=brightness=0.1:contrast=1.2"},
      {"mirrored", "hflip"},
      {"with subtitles", "subtitles=" + path("words.srt")},
  };
  const std::vector<std::vector<std::string>> kModes = {{}, {"/hq"}, {"/sc8"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string filtered = path("filtered.mkv");
    ASSERT_TRUE(makeVideoWithFfmpeg(
        {"-i", clip, "-vf", c.graph + ",fps=10", "-c:v", "ffv1", "-c:a", "copy"}, filtered));
    for (const std::vector<std::string>& mode : kModes) {
      SCOPED_TRACE(mode.empty() ? "default" : mode[0]);
      std::vector<std::string> options = mode;
      options.insert(options.end(), {"/vf", c.graph});
      const MovieConversion ours = convert(clip, path("ours.qvn"), options);
      const MovieConversion theirs = convert(filtered, path("theirs.qvn"), mode);
      ASSERT_EQ(ours.result.status, 0) << ours.result.out;
      EXPECT_EQ(afterSourceLine(ours.result.out), afterSourceLine(theirs.result.out));
      EXPECT_TRUE(ours.movie == theirs.movie);
    }
  }
}

// True when text holds message, where "…" in message stands for FFmpeg's own words for the
// reason (they change between its versions) on the same line.
bool printsMessage(const std::string& text, const std::string& message) {
  const std::string reason = "…";
  const size_t gap = message.find(reason);
  if (gap == std::string::npos) return text.find(message) != std::string::npos;
  const std::string before = message.substr(0, gap);
  const std::string after = message.substr(gap + reason.size());
  for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    const size_t rest = text.find(after, at + before.size());
    if (rest != std::string::npos && text.find('\n', at) > rest) return true;
  }
  return false;
}

// A graph that cannot be built is refused before anything is written; one that fails on a
// frame ends the video there, and before the start frame that leaves no movie either. Here
// the picture gets smaller in mid-stream (two transport streams, one after the other), and
// the graph, built anew for the smaller pictures, cannot crop them any more.
TEST_F(MovieFramesTest, RefusesAGraphThatFailsWithItsReason) {
  const std::string clip = fixture("refused.mkv", lopsidedClip("ffv1"));
  const std::vector<std::string> codecs = {"-c:v", "mpeg2video", "-c:a", "mp2"};
  const std::string large = fixture(
      "large.ts", joinArgs({lavfi("testsrc2=s=320x240:r=10:d=1"), lavfi("sine=d=1"), codecs}));
  const std::string small = fixture(
      "small.ts", joinArgs({lavfi("testsrc2=s=176x144:r=10:d=1"), lavfi("sine=d=1"), codecs}));
  const std::string shrinking = joinFiles(large, small, "shrinking.ts");
  const std::string failing = "ビデオフィルタを適用できませんでした(…):crop=200:160\n";
  const struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    int status;
    std::string message;
  } kCases[] = {
      {"no such filter",
       clip,
       {"/vf", "nosuch=1"},
       255,
       "ビデオフィルタを設定できませんでした(…):nosuch=1\n"},
      {"a crop larger than the picture",
       clip,
       {"/vf", "crop=200:10"},
       255,
       "ビデオフィルタを設定できませんでした(…):crop=200:10\n"},
      {"an output left open",
       clip,
       {"/vf", "hflip;vflip"},
       255,
       "ビデオフィルタを設定できませんでした(…):hflip;vflip\n"},
      {"fails after the start frame", shrinking, {"/vf", "crop=200:160"}, 0, failing},
      {"fails before the start frame",
       shrinking,
       {"/vf", "crop=200:160", "/start", "12"},
       255,
       failing + "開始フレーム以降に変換できるフレームがありません\n開始:12\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string movie = path("refused.qvn");
    std::ofstream(movie) << "a movie from before";
    std::vector<std::string> args = {c.input, "/out", movie};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult run = runProgram(kQvnconvPath, args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(printsMessage(run.out, c.message)) << run.out;
    const Bytes written = readFileBytes(movie);
    EXPECT_EQ(std::string(written.begin(), written.end()) == "a movie from before", c.status != 0);
    if (c.status == 0) {
      EXPECT_EQ(runProgram(kQvnplayPath, {movie}).status, 0);
    }
  }
}

// A video without sound, an animated GIF among them, becomes a playable movie of silence.
TEST_F(MovieFramesTest, VideosWithoutSoundBecomeSilentMovies) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
  } kCases[] = {
      {"animated.gif", lavfi("testsrc2=s=80x60:r=10:d=1")},
      {"silent.mp4",
       joinArgs({lavfi("testsrc2=s=80x60:r=25:d=1"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string input = fixture(c.name, c.args);
    const std::string movie = path(std::string(c.name) + ".qvn");
    const MovieConversion conversion = convert(input, movie, {});
    ASSERT_EQ(conversion.result.status, 0) << conversion.result.out;
    EXPECT_NE(conversion.result.out.find("オーディオストリームがないため、無音で変換します\n"),
              std::string::npos);
    const std::string wav = movie + ".wav";
    const ProgramResult play = runProgram(kQvnplayPath, {movie, "/wav", wav});
    EXPECT_EQ(play.status, 0) << play.out;
    const Bytes sound = readFileBytes(wav);
    constexpr size_t kWavHeaderBytes = 44;
    ASSERT_GT(sound.size(), kWavHeaderBytes + 10000);
    const size_t samples = sound[40] | sound[41] << 8 | sound[42] << 16 | size_t{sound[43]} << 24;
    ASSERT_LE(kWavHeaderBytes + samples, sound.size());
    EXPECT_TRUE(std::all_of(sound.begin() + kWavHeaderBytes,
                            sound.begin() + kWavHeaderBytes + samples,
                            [](uint8_t sample) { return sample == 0x80; }));
  }
}

}  // namespace
