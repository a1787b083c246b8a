// The frames made ahead on threads give the same movie, byte for byte, and the same output as
// the plain way, one frame at a time on one thread. Both converters are run as programs on
// fixture videos of several codecs and containers, clean and broken.
#include "encoder/frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "encoder/conversion_run.h"
#include "media/audio_track.h"
#include "media/sound_feed.h"
#include "media/media_fixture.h"
#include "picture/yjk_table.h"
#include "platform/wide_text.h"
#include "setup/output_geometry.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// A moving test picture with grain, so that every frame changes, and a tone.
std::vector<std::string> movingClip(const std::string& size, double seconds) {
  const std::string length = std::to_string(seconds);
  return joinArgs({lavfi("testsrc2=size=" + size + ":rate=25:duration=" + length +
                         ",noise=alls=8:allf=t"),
                   lavfi("sine=frequency=500:sample_rate=44100:duration=" + length)});
}

using Conversion = MovieConversion;

class FramePipelineTest : public MediaFixtureTest {
 protected:
  static void SetUpTestSuite() { useFolder("frame-pipeline"); }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  /// Converts input with both converters, with each set of options, and requires the same
  /// movie file, standard output, standard error and exit status; the threaded converter runs
  /// fast_runs times, since what its threads do first may change from run to run. Returns the
  /// plain runs' standard output, joined.
  static std::string expectSameConversions(const std::string& input,
                                           const std::vector<std::vector<std::string>>& option_sets,
                                           int fast_runs = 1) {
    std::string printed;
    for (const std::vector<std::string>& options : option_sets) {
      std::string shown;
      for (const std::string& option : options) shown += option + " ";
      SCOPED_TRACE(input + " " + shown);
      const Conversion plain = convertToMovie(kQvnconvPlainPath, input, options, path("plain.qvn"));
      for (int run = 0; run < fast_runs; ++run) {
        SCOPED_TRACE(run);
        const Conversion fast = convertToMovie(kQvnconvPath, input, options, path("fast.qvn"));
        EXPECT_EQ(plain.result.status, fast.result.status);
        EXPECT_EQ(plain.result.err, fast.result.err);
        EXPECT_EQ(plain.result.out, fast.result.out);
        EXPECT_TRUE(plain.movie == fast.movie) << "movie files differ: " << plain.movie.size()
                                               << " and " << fast.movie.size() << " bytes";
      }
      printed += plain.result.out;
    }
    return printed;
  }
};

// Clean streams: B-frames that the decoder holds back until it is drained, hidden reference
// frames, and several containers.
TEST_F(FramePipelineTest, CleanStreamsOfSeveralCodecsGiveTheSameMovie) {
  const struct Case {
    const char* file;
    std::vector<std::string> codecs;
  } kCases[] = {
      {"h264_bframes.mp4", {"-c:v", "libx264", "-bf", "3", "-c:a", "aac"}},
      {"mpeg4.avi", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "3", "-c:a", "libmp3lame"}},
      {"vp9.webm", {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-c:a", "libopus"}},
  };
  for (const Case& c : kCases) {
    const std::string input =
        fixture(c.file, joinArgs({movingClip("320x240", 3), {"-pix_fmt", "yuv420p"}, c.codecs}));
    const std::string printed =
        expectSameConversions(input, {{}, {"/sc8", "/start", "7", "/end", "60"}});
    // Frames were converted and both kinds of outcome happened.
    EXPECT_NE(std::string::npos, printed.find(" ok  \r")) << c.file;
    EXPECT_NE(std::string::npos, printed.find("total frame:")) << c.file;
  }
}

// The picture size changes in mid-stream: two transport streams, one after the other.
TEST_F(FramePipelineTest, ASizeChangeInMidStreamGivesTheSameMovie) {
  const std::vector<std::string> codecs = {"-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p",
                                           "-c:a", "mp2"};
  const std::string large = fixture("large.ts", joinArgs({movingClip("320x240", 1.5), codecs}));
  const std::string small = fixture("small.ts", joinArgs({movingClip("176x144", 1.5), codecs}));
  const std::string joined = joinFiles(large, small, "joined.ts");
  expectSameConversions(joined, {{}, {"/sc8"}});
}

// Broken data: a stretch of garbage in the middle of the stream (the decoders conceal what
// they lose), and a file cut off inside its last packet. The H.264 decoder's frame threads
// conceal lost macroblocks from whatever their reference pictures hold at that moment; the
// threaded converter must still give the one-thread movie, every time, so it runs a few times.
TEST_F(FramePipelineTest, BrokenStreamsGiveTheSameMovie) {
  constexpr int kFastRuns = 5;
  const struct Case {
    const char* file;
    std::vector<std::string> codecs;
  } kCases[] = {
      {"h264.ts", {"-c:v", "libx264", "-bf", "3", "-c:a", "mp2"}},
      {"h264.mp4", {"-c:v", "libx264", "-bf", "3", "-c:a", "aac", "-movflags", "+faststart"}},
      {"h264_slices.mkv", {"-c:v", "libx264", "-bf", "3", "-x264-params", "slices=4", "-c:a", "flac"}},
      {"mpeg4.avi", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "3", "-c:a", "libmp3lame"}},
      {"vp9.webm", {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-c:a", "libopus"}},
  };
  for (const Case& c : kCases) {
    const std::string clean = fixture(
        std::string("clean_") + c.file,
        joinArgs({movingClip("320x240", 3), {"-pix_fmt", "yuv420p", "-g", "25"}, c.codecs}));
    const Bytes bytes = readFileBytes(clean);
    ASSERT_GT(bytes.size(), 20000u) << c.file;

    // Garbage over 3 KiB at 40 % of the file (a few packets of one picture, in the middle),
    // and small stretches at two more places, so that several pictures are concealed.
    Bytes damaged = bytes;
    const struct Stretch {
      size_t at_percent;
      size_t length;
    } kStretches[] = {{40, 3072}, {55, 200}, {70, 64}};
    for (const Stretch& stretch : kStretches) {
      for (size_t i = damaged.size() * stretch.at_percent / 100, n = 0; n < stretch.length; ++i, ++n)
        damaged[i] = static_cast<uint8_t>(n * 37 + 11);
    }
    const std::string damaged_path = path(std::string("damaged_") + c.file);
    writeFileBytes(damaged_path, damaged);
    // With "/hq" the frames after the damage go through the band threads as well: the
    // decoding thread, now on one decoder thread, makes them beside the picture workers.
    expectSameConversions(damaged_path, {{}, {"/sc8", "/start", "20"}, {"/hq"}}, kFastRuns);

    // The end cut 1000 bytes short: the last packet breaks off.
    const Bytes cut(bytes.begin(), bytes.end() - 1000);
    const std::string cut_path = path(std::string("cut_") + c.file);
    writeFileBytes(cut_path, cut);
    expectSameConversions(cut_path, {{}}, kFastRuns);
  }
}

// Frames picked by their timestamps (repeated and skipped), turned upright and through a
// filter graph: the same movie on every way of making them, also on damaged data, where the
// source goes on with one decoder thread while frames are held for their timing and inside
// the graph.
TEST_F(FramePipelineTest, TimedFramesAndFilterGraphsGiveTheSameMovie) {
  constexpr int kFastRuns = 3;
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p",
                                         "-g", "25", "-fps_mode", "passthrough"};
  // 25 frames per second, then every other frame, then every third.
  const std::string uneven = ",select='lt(t,1)+lt(t,2)*not(mod(n,2))+not(mod(n,3))'";
  const std::string variable =
      fixture("variable.ts",
              joinArgs({lavfi("testsrc2=size=320x240:rate=25:duration=3,noise=alls=8:allf=t" +
                              uneven),
                        lavfi("sine=frequency=500:sample_rate=44100:duration=3"), h264,
                        {"-c:a", "mp2"}}));
  const std::string plain =
      fixture("plain.mp4", joinArgs({movingClip("200x150", 2), h264, {"-c:a", "aac"}}));
  const std::string turned = path("turned.mp4");
  ASSERT_TRUE(
      makeVideoWithFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"}, turned));
  expectSameConversions(variable, {{}, {"/vf", "yadif"}, {"/hq", "/vf", "hflip", "/start", "7"}});
  expectSameConversions(turned, {{}, {"/sc8", "/vf", "crop=100:100"}, {"/hq", "/sc8"}});

  Bytes damaged = readFileBytes(variable);
  ASSERT_GT(damaged.size(), 20000u);
  for (size_t i = damaged.size() * 45 / 100, n = 0; n < 3072; ++i, ++n)
    damaged[i] = static_cast<uint8_t>(n * 37 + 11);
  const std::string damaged_path = path("damaged_variable.ts");
  writeFileBytes(damaged_path, damaged);
  expectSameConversions(damaged_path, {{}, {"/vf", "bwdif"}, {"/hq", "/vf", "hflip"}}, kFastRuns);
}

/// A conversion in this process, as the job runs it, with the frames made in the given shape,
/// into a new file at movie (the output of a run that replaces a file says so). A width other
/// than -1 replaces the output width that the geometry gives (0: no frame can be placed on the
/// canvas).
Conversion convertInProcess(const std::string& input, const std::string& movie, bool screen8,
                            int32_t start_frame, PipelineShape shape, int output_width = -1,
                            bool hq = false) {
  std::filesystem::remove(movie);
  const std::wstring input_path = utf8ToWide(input);
  const std::wstring output_path = utf8ToWide(movie);
  ConversionSettings settings;
  settings.input_path = input_path.c_str();
  settings.output_path = output_path.c_str();
  settings.screen8 = screen8;
  settings.hq = hq;
  settings.start_frame = start_frame;
  MediaSource source;
  SourceGuard guard{source};
  Conversion conversion;
  EXPECT_EQ(0, openMediaSource(settings.input_path, source, MediaKind::Audio));
  SoundFeed feed;
  EXPECT_TRUE(openSoundFeed(feed, source, settings, settings.hq));
  EXPECT_EQ(0, openMediaSource(settings.input_path, source, MediaKind::Video, shape.decoder_threads));
  const AVRational rate = source.format_context->streams[source.stream_index]->avg_frame_rate;
  settings.frame_rate = static_cast<double>(rate.num) / rate.den;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, computeOutputGeometry(settings, source.decoder_context->width,
                                     source.decoder_context->height));
  if (output_width != -1) settings.output_width = output_width;
  allocateFrameAndPacket(source);
  buildYjkTable();
  conversion.result.status = runConversion(settings, source, feedSamples(feed), shape);
  conversion.result.out = testing::internal::GetCapturedStdout();
  conversion.movie = readFileBytes(movie);
  return conversion;
}

// Every shape of the pipeline, with or without workers, a ring as small as it may be or
// larger, gives what the plain way gives: the machine that runs the tests picks only one of
// them for the program. "/hq" carries its picture filter from frame to frame and its band
// threads run apart from the decoding thread: any number of bands (one band of a single
// row too), in both modes, after skipped frames, gives the plain way's movie.
TEST_F(FramePipelineTest, EveryPipelineShapeGivesTheSameMovie) {
  const std::string input = fixture(
      "shapes.mkv", joinArgs({movingClip("200x150", 3),
                              {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "3", "-c:a", "flac"}}));
  const struct Case {
    bool screen8;
    int32_t start_frame;
    bool hq;
  } kRuns[] = {{false, 0, false}, {true, 11, false}, {false, 0, true}, {true, 11, true}};
  for (const Case& run : kRuns) {
    SCOPED_TRACE(std::to_string(run.start_frame) + (run.hq ? " /hq" : ""));
    const Conversion plain = convertInProcess(input, path("plain.qvn"), run.screen8,
                                              run.start_frame, plainPipeline(), -1, run.hq);
    ASSERT_EQ(0, plain.result.status) << plain.result.out;
    const struct Shape {
      const char* name;
      PipelineShape shape;
    } kShapes[] = {
        {"decoding thread alone", {kSingleDecoderThread, true, 0, 2}},
        {"decoder threads, decoding thread alone", {kAutomaticDecoderThreads, true, 0, 6}},
        {"one worker, smallest ring", {kAutomaticDecoderThreads, true, 1, 3}},
        {"one decoder thread, workers", {kSingleDecoderThread, true, 2, 5}},
        {"three workers", {kAutomaticDecoderThreads, true, 3, 9}},
        {"one band, smallest ring", {kSingleDecoderThread, true, 0, 2, 1}},
        {"three bands", {kAutomaticDecoderThreads, true, 0, 6, 3}},
        {"two workers placing frames for two bands", {kAutomaticDecoderThreads, true, 2, 4, 2}},
        {"a band per row", {kAutomaticDecoderThreads, true, 0, 4, 212}},
        {"automatic", automaticPipeline()},
    };
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(shape.name);
      const Conversion made = convertInProcess(input, path("made.qvn"), run.screen8,
                                               run.start_frame, shape.shape, -1, run.hq);
      EXPECT_EQ(plain.result.status, made.result.status);
      EXPECT_EQ(plain.result.out, made.result.out);
      EXPECT_TRUE(plain.movie == made.movie);
    }
  }
}

// Beside workers a one-thread decoder's frames are scaled from copies, and the decoder gets
// its buffers back when the plain way gives them back: on damaged data, which it conceals,
// the movie is the plain way's. On two processors a small picture is decoded so.
TEST_F(FramePipelineTest, OneDecoderThreadBesideWorkersGivesThePlainMovieOnDamagedData) {
  const std::string clean = fixture(
      "clean_workers.ts",
      joinArgs({movingClip("320x240", 3), {"-pix_fmt", "yuv420p", "-g", "25", "-c:v", "libx264",
                                           "-bf", "3", "-c:a", "mp2"}}));
  Bytes damaged = readFileBytes(clean);
  ASSERT_GT(damaged.size(), 20000u);
  for (const size_t at_percent : {40, 55, 70}) {
    for (size_t i = damaged.size() * at_percent / 100, n = 0; n < 3072; ++i, ++n)
      damaged[i] = static_cast<uint8_t>(n * 37 + 11);
  }
  const std::string input = path("damaged_workers.ts");
  writeFileBytes(input, damaged);
  const Conversion plain = convertInProcess(input, path("plain.qvn"), false, 0, plainPipeline());
  ASSERT_EQ(0, plain.result.status) << plain.result.out;
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    const Conversion made = convertInProcess(input, path("made.qvn"), false, 0,
                                             {kSingleDecoderThread, true, workers, workers + 2});
    EXPECT_EQ(plain.result.out, made.result.out);
    EXPECT_TRUE(plain.movie == made.movie);
  }
  PipelineShape two_processors = automaticPipeline();
  two_processors.one_thread_pixels = 320 * 240;
  EXPECT_TRUE(decodesSmallPicturesOnOneThread(two_processors, 320, 240));
  EXPECT_FALSE(decodesSmallPicturesOnOneThread(two_processors, 321, 240));
  EXPECT_FALSE(decodesSmallPicturesOnOneThread(plainPipeline(), 320, 240));
}

/// A picture step that marks every row: the picture row and the result hold the sum of the
/// canvas row, and the result also the number of times the row has been converted (counted
/// only when the frames come in their order, where each row has one thread at a time).
struct RowMark {
  uint32_t sum;
  uint32_t conversion;
};
struct MarkingStep {
  bool counted = false;
  uint32_t conversions[kScreenHeight] = {};
};

uint32_t canvasRowSum(const Canvas& canvas, int row) {
  uint32_t sum = 0;
  for (int i = 0; i < kCanvasRowBytes; ++i) sum += canvas.bytes[row * kCanvasRowBytes + i];
  return sum;
}

void markRows(void* state, const Canvas& canvas, VramImage picture, int first_row, int end_row,
              void* result) {
  MarkingStep& step = *static_cast<MarkingStep*>(state);
  RowMark* marks = static_cast<RowMark*>(result);
  for (int row = first_row; row < end_row; ++row) {
    const uint32_t sum = canvasRowSum(canvas, row);
    std::fill_n(picture.data() + row * kScreenWidth, kScreenWidth, static_cast<uint8_t>(sum));
    marks[row] = RowMark{sum, step.counted ? ++step.conversions[row] : 0};
  }
}

void markWholePicture(void* state, const Canvas& canvas, VramImage picture, void* result) {
  markRows(state, canvas, picture, 0, kScreenHeight, result);
}

// The pipeline hands on the picture step's result unread: each frame taken comes with the
// picture and the result that the step made from that frame's canvas, whether the step runs
// on the run's thread, the decoding thread, workers or band threads; a step in frame order
// gets the frames in their order (on one thread, or each band in order), and one that cannot
// work in bands gets whole pictures.
TEST_F(FramePipelineTest, EachFrameComesWithTheResultOfItsOwnPictureStep) {
  const std::string input = fixture(
      "marks.mkv", joinArgs({movingClip("160x120", 2), {"-c:v", "mpeg4", "-c:a", "flac"}}));
  const struct Case {
    const char* name;
    PipelineShape shape;
    bool in_frame_order;
    bool bands;
  } kCases[] = {
      {"plain", plainPipeline(), true, true},
      {"in order without bands: no workers", {kAutomaticDecoderThreads, true, 2, 5, 3}, true, false},
      {"workers placing frames for bands", {kAutomaticDecoderThreads, true, 2, 4, 3}, true, true},
      {"a band per row", {kSingleDecoderThread, true, 0, 3, kScreenHeight}, true, true},
      {"workers in any order", {kAutomaticDecoderThreads, true, 3, 9, 2}, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring input_path = utf8ToWide(input);
    ConversionSettings settings;
    settings.input_path = input_path.c_str();
    MediaSource source;
    SourceGuard guard{source};
    ASSERT_EQ(0, openMediaSource(settings.input_path, source, MediaKind::Video,
                                 c.shape.decoder_threads));
    testing::internal::CaptureStdout();
    const int geometry = computeOutputGeometry(settings, source.decoder_context->width,
                                               source.decoder_context->height);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, geometry);
    allocateFrameAndPacket(source);
    MarkingStep marking;
    marking.counted = c.in_frame_order;
    const PictureStep step{.result_bytes = sizeof(RowMark) * kScreenHeight,
                           .in_frame_order = c.in_frame_order,
                           .convert = markWholePicture,
                           .convert_rows = c.bands ? markRows : nullptr,
                           .state = &marking};
    FramePipeline pipeline;
    ASSERT_TRUE(startFramePipeline(pipeline, source, settings, c.shape, step));
    uint32_t frames = 0;
    PipelineFrame frame;
    while (takePipelineFrame(pipeline, frame) == 0) {
      ++frames;
      const RowMark* marks = static_cast<const RowMark*>(frame.result);
      for (int row = 0; row < kScreenHeight && !HasFailure(); ++row) {
        SCOPED_TRACE("frame " + std::to_string(frames) + " row " + std::to_string(row));
        const uint32_t sum = canvasRowSum(*frame.canvas, row);
        EXPECT_EQ(sum, marks[row].sum);
        EXPECT_EQ(static_cast<uint8_t>(sum), frame.picture[row * kScreenWidth + kScreenWidth - 1]);
        if (c.in_frame_order) {
          EXPECT_EQ(frames, marks[row].conversion);
        }
      }
      if (HasFailure()) break;
    }
    stopFramePipeline(pipeline);
    EXPECT_EQ(50u, frames);
  }
}

// A frame that the picture step cannot place on the canvas ends the video; its message,
// made on a worker, is printed where the plain way prints it: among the skipped frames, after
// "Seek...", and before the run's own message.
TEST_F(FramePipelineTest, AFrameThatCannotBePlacedIsReportedInItsPlace) {
  const std::string input = fixture(
      "unplaceable.mkv", joinArgs({movingClip("64x48", 1), {"-c:v", "mpeg4", "-c:a", "flac"}}));
  const std::string expected =
      "Seek...\rビデオフレームの変換先を確保できませんでした(0x192)\n"
      "開始フレーム以降に変換できるフレームがありません\n開始:4\n";
  for (const PipelineShape& shape :
       {plainPipeline(), PipelineShape{kSingleDecoderThread, true, 0, 2}, automaticPipeline()}) {
    SCOPED_TRACE(shape.picture_workers);
    const Conversion conversion = convertInProcess(input, path("none.qvn"), false, 4, shape, 0);
    EXPECT_EQ(-1, conversion.result.status);
    const std::string& out = conversion.result.out;
    EXPECT_EQ(expected, out.substr(out.size() >= expected.size() ? out.size() - expected.size() : 0));
    EXPECT_TRUE(conversion.movie.empty());
  }
}

}  // namespace
