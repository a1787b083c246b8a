#include "encoder/conversion_run.h"
#include "media/sound_feed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "encoder/movie_format.h"
#include "encoder/movie_stream.h"
#include "encoder/stream_machine.h"
#include "media/media_fixture.h"
#include "picture/next_picture.h"
#include "picture/yjk_table.h"
#include "platform/wide_text.h"
#include "setup/output_geometry.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The temporary movie files that a run left in folder.
std::vector<std::string> leftoverTempFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".qvnconv-", 0) == 0) names.push_back(name);
  }
  return names;
}

// The job's settings for a conversion of input to output (wide texts kept alive here).
struct JobSettings {
  std::wstring input;
  std::wstring output;
  std::wstring comment;
  ConversionSettings settings;

  JobSettings(const std::string& input_path, const std::string& output_path)
      : input(utf8ToWide(input_path)), output(utf8ToWide(output_path)) {
    settings.input_path = input.c_str();
    settings.output_path = output.c_str();
  }
  void setComment(const std::wstring& text) {
    comment = text;
    settings.comment = comment.c_str();
  }
};

double averageFrameRate(const MediaSource& source) {
  const AVRational rate = source.format_context->streams[source.stream_index]->avg_frame_rate;
  return static_cast<double>(rate.num) / static_cast<double>(rate.den);
}

// Opens the input for video as the job does, with the frame rate and geometry set.
void openVideo(ConversionSettings& settings, MediaSource& source) {
  ASSERT_EQ(0, openMediaSource(settings.input_path, source, MediaKind::Video));
  settings.frame_rate = averageFrameRate(source);
  ASSERT_EQ(0, computeOutputGeometry(settings, source.decoder_context->width,
                                     source.decoder_context->height));
  allocateFrameAndPacket(source);
}

struct RunResult {
  int status = 0;
  std::string out;  // standard output: progress, statistics and messages
  Bytes track;      // the sound track that the run was given
};

/// The made track's samples go on as they come until the given number of them is reached;
/// then the sound fails, as a decoding that fails half way does.
struct FailingSound {
  SampleStream next;
  int64_t left = 0;
};

bool takeUntilTheSoundFails(void* context, const int16_t* samples, int64_t n) {
  auto& failing = *static_cast<FailingSound*>(context);
  if (n > failing.left) return false;
  failing.left -= n;
  return passSamples(failing.next, samples, n);
}

// Runs the conversion as the job does: the sound track, then the video, then the run. With
// sound_fails_after, the sound fails once that many samples are made.
RunResult convert(JobSettings& job, int64_t sound_fails_after = -1) {
  RunResult result;
  ConversionSettings& settings = job.settings;
  MediaSource source;
  SourceGuard guard{source};
  EXPECT_EQ(0, openMediaSource(settings.input_path, source, MediaKind::Audio));
  // The sound is made beside the video, as the program makes it.
  SoundFeed feed;
  EXPECT_TRUE(openSoundFeed(feed, source, settings, settings.hq));
  FailingSound failing{feed.line.pass.output, sound_fails_after};
  if (sound_fails_after >= 0) feed.line.pass.output = SampleStream{&failing, takeUntilTheSoundFails};
  testing::internal::CaptureStdout();
  openVideo(settings, source);
  buildYjkTable();
  result.status = runConversion(settings, source, feedSamples(feed));
  result.out = testing::internal::GetCapturedStdout();
  if (sound_fails_after < 0) {
    EXPECT_TRUE(feedSoundUpTo(feed, feed.count));
  }
  result.track.assign(feed.samples, feed.samples + feed.ready);
  return result;
}

// Every picture of the video, converted in the run's screen mode.
std::vector<Bytes> sourcePictures(JobSettings job) {
  std::vector<Bytes> pictures;
  MediaSource source;
  SourceGuard guard{source};
  testing::internal::CaptureStdout();  // the geometry lines
  openVideo(job.settings, source);
  testing::internal::GetCapturedStdout();
  buildYjkTable();
  auto canvas = std::make_unique<Canvas>();
  canvas->bytes.fill(0);
  Bytes picture(kVramImageBytes);
  while (convertNextFrame(source, job.settings, *canvas, VramImage(picture.data(), kVramImageBytes)) == 0)
    pictures.push_back(picture);
  return pictures;
}

std::string statistics(int total, int dropped, double fps, int max_burst) {
  char text[256];
  std::snprintf(text, sizeof text,
                "total frame:%d\ntotal drop frame:%d\ndisplayed frame:%d\navarage fps:%.3f\n"
                "max burst drop frame:%d\n",
                total, dropped, total - dropped, (total - dropped) / (total / fps), max_burst);
  return text;
}

// The line after the statistics: the movie's size, and its MB (10^6 bytes) per minute of the
// total frames.
std::string sizeLine(size_t movie_bytes, int total, double fps) {
  const double megabytes = static_cast<double>(movie_bytes) / 1e6;
  char text[256];
  std::snprintf(text, sizeof text, "動画のサイズ:%zu バイト (%.1f MB、1 分あたり %.1f MB)\n",
                movie_bytes, megabytes, megabytes / (total / fps / 60.0));
  return text;
}

// The progress lines, statistics and size line of a run of total frames (the first picture
// included) that committed the frames shown (movie frame numbers, ascending) into a movie of
// movie_bytes.
std::string progressAndStatistics(int total, const std::vector<int>& shown, double fps,
                                  size_t movie_bytes) {
  std::string text;
  int burst = 0;
  int max_burst = 0;
  for (int j = 1; j < total; ++j) {
    const bool committed = std::find(shown.begin(), shown.end(), j) != shown.end();
    text += "frame=" + std::to_string(j) + (committed ? " ok  \r" : " drop\r");
    if (committed) {
      max_burst = std::max(max_burst, burst);
      burst = 0;
    } else {
      ++burst;
    }
  }
  const int displayed = static_cast<int>(shown.size()) + 1;
  return text + statistics(total, total - displayed, fps, max_burst) +
         sizeLine(movie_bytes, total, fps);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every sample is the track's, from first_sample on, and is sent on time. With a
// value_spread, the values are chosen for their send times ("/hq"): each lies within that
// many levels of the track's.
void checkSamples(const MachineRun& run, const Bytes& track, int64_t first_sample,
                  int value_spread = 0) {
  int changed = 0;
  for (size_t n = 0; n < run.samples.size(); ++n) {
    SCOPED_TRACE(n);
    const int64_t index = first_sample + static_cast<int64_t>(n);
    const uint8_t expected = index < static_cast<int64_t>(track.size()) ? track[index] : 0x80;
    if (value_spread == 0) {
      ASSERT_EQ(expected, run.samples[n].value);
    } else {
      ASSERT_LE(std::abs(expected - run.samples[n].value), value_spread);
      changed += expected != run.samples[n].value;
    }
    const bool after_sample_tail = n > 0 && run.samples[n - 1].from_tail;
    if (!run.samples[n].from_tail && !after_sample_tail) {
      EXPECT_GE(run.samples[n].t_state, 228 * static_cast<int64_t>(n));
    }
    EXPECT_LT(run.samples[n].t_state, 228 * static_cast<int64_t>(n) + 228);
  }
  // The samples reach as far as the stream's time.
  EXPECT_GE(static_cast<int64_t>(run.samples.size()) * 228 + 228, run.t_states);
  if (value_spread > 0) {
    EXPECT_GT(changed, 0);
  }
}

// What the MSX sees of a movie: the checks that hold for every movie file.
struct MovieCheck {
  Bytes file;
  MachineRun run;
  /// Movie frame number (the first picture is 0) of the picture that each page flip shows.
  std::vector<int> shown;
};

void checkMovie(const std::string& path, const std::vector<Bytes>& pictures, int first_frame,
                const Bytes& track, int64_t first_sample, double frame_rate,
                const VideoField& field, MovieCheck& check) {
  check.file = readFile(path);
  const Bytes& file = check.file;
  EXPECT_GT(file.size(), static_cast<size_t>(kStreamOffset) + 3);
  if (file.size() <= static_cast<size_t>(kStreamOffset) + 3) return;
  EXPECT_TRUE(std::equal(pictures[first_frame].begin(), pictures[first_frame].end(),
                         file.begin() + kFirstPictureOffset));
  EXPECT_EQ((Bytes{0xC3, 0x03, 0x90}), Bytes(file.end() - 3, file.end()));
  for (size_t sector = kStreamOffset; sector + 512 <= file.size(); sector += 512) {
    SCOPED_TRACE(sector);
    const Bytes tail(file.begin() + sector + 508, file.begin() + sector + 511);
    EXPECT_TRUE(tail == (Bytes{0x00, 0xC3, 0x00}) || tail == (Bytes{0xC3, 0x00, 0x95}));
    if (tail[0] == 0x00) {
      EXPECT_EQ(0x94, file[sector + 511]);
    }
  }

  const std::span<const uint8_t> stream(file.data() + kStreamOffset, file.size() - kStreamOffset);
  check.run = runStreamOnMachine(stream, pictures[first_frame]);
  const MachineRun& run = check.run;
  EXPECT_EQ("", run.fault);
  EXPECT_TRUE(run.reached_end);
  // The end patch made the last frame end the movie end.
  EXPECT_EQ(static_cast<int>(run.flips.size()), run.frame_ends + 1);
  // Every page flip shows a later frame of the video, in the page not shown before, on time.
  int shown_frame = first_frame;
  int shown_page = 0;
  for (const MachineFlip& flip : run.flips) {
    SCOPED_TRACE(flip.t_state);
    EXPECT_NE(shown_page, flip.page);
    shown_page = flip.page;
    int frame = shown_frame + 1;
    while (frame < static_cast<int>(pictures.size()) && pictures[frame] != flip.shown) ++frame;
    ASSERT_LT(frame, static_cast<int>(pictures.size())) << "a picture that the video does not have";
    const double due = frameTargetTStates(frame - first_frame, frame_rate, field);
    EXPECT_GE(static_cast<double>(flip.t_state) + 21, due);
    EXPECT_LE(static_cast<double>(flip.t_state) + 21, due + 228);
    shown_frame = frame;
    check.shown.push_back(frame - first_frame);
  }
  checkSamples(run, track, first_sample);
}

// A conversion of the job and the checks of its movie. Fatal failures end the caller's test.
struct CheckedRun {
  std::vector<Bytes> pictures;
  RunResult result;
  MovieCheck check;
};

void convertAndCheck(JobSettings& job, CheckedRun& run) {
  run.pictures = sourcePictures(job);
  run.result = convert(job);
  ASSERT_EQ(0, run.result.status) << run.result.out;
  const int first_frame = job.settings.start_frame;
  const double frame_rate = job.settings.frame_rate;
  checkMovie(wideToUtf8(job.output), run.pictures, first_frame, run.result.track,
             startSamplePosition(first_frame, frame_rate), frame_rate, job.settings.video_field,
             run.check);
}

class ConversionRunTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::string(makeTestFolder("conversion-run"));
    // Ten frames of a moving test picture with a tone.
    clip_ = new std::string(makeFixture(
        *folder_, "clip.mkv",
        joinArgs({lavfi("testsrc=size=128x96:rate=10:duration=1"),
                  lavfi("sine=f=440:r=22050:d=1"),
                  {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le"}})));
    // Full-screen noise at 60 frames per second: far more change than a field can take.
    noise_ = new std::string(makeFixture(
        *folder_, "noise.mkv",
        joinArgs({lavfi("nullsrc=s=256x212:r=60:d=0.5,format=yuv420p,"
                        "geq=lum='random(1)*255':cb=128:cr=128"),
                  lavfi("sine=f=440:r=22050:d=0.5"), {"-c:v", "ffv1", "-c:a", "pcm_s16le"}})));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete folder_;
    delete clip_;
    delete noise_;
  }
  std::string output(const std::string& name) const { return *folder_ + "/" + name; }

  static std::string* folder_;
  static std::string* clip_;
  static std::string* noise_;
};

std::string* ConversionRunTest::folder_ = nullptr;
std::string* ConversionRunTest::clip_ = nullptr;
std::string* ConversionRunTest::noise_ = nullptr;

TEST_F(ConversionRunTest, WholeMovieOfAClip) {
  JobSettings job(*clip_, output("clip.qvn"));
  CheckedRun run;
  ASSERT_NO_FATAL_FAILURE(convertAndCheck(job, run));
  const RunResult& result = run.result;
  const MovieCheck& check = run.check;
  ASSERT_EQ(10u, run.pictures.size());
  const HeaderSector header = buildHeaderSector(nullptr, false);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), check.file.begin()));
  EXPECT_EQ(0x3E, check.file[kStreamOffset]);
  // The default movie leaves the sprites as the player set them: after the first sample comes
  // the first frame's VRAM address (its second byte with the write flag, no register write).
  EXPECT_EQ(-1, check.run.sprites_off_at);
  EXPECT_EQ(0x99, check.file[kStreamOffset + 7]);
  EXPECT_EQ(0x40, check.file[kStreamOffset + 9] & 0xC0);

  // The first frames redraw the whole screen, which takes longer than their time; after
  // them the picture changes little, and every frame is shown.
  EXPECT_GE(check.run.flips.size(), 6u);
  EXPECT_EQ(9, check.shown.back());
  EXPECT_TRUE(endsWith(result.out, progressAndStatistics(10, check.shown, 10.0, check.file.size())))
      << result.out;
  EXPECT_TRUE(leftoverTempFiles(*folder_).empty());
}

TEST_F(ConversionRunTest, StartFrameScreen8AndComment) {
  JobSettings job(*clip_, output("start.qvn"));
  job.settings.screen8 = true;
  job.settings.start_frame = 3;
  job.settings.end_frame = 8;  // frames 3 to 7
  job.setComment(L"テスト動画");
  CheckedRun run;
  ASSERT_NO_FATAL_FAILURE(convertAndCheck(job, run));
  const RunResult& result = run.result;
  const MovieCheck& check = run.check;
  const HeaderSector header = buildHeaderSector(L"テスト動画", true);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), check.file.begin()));
  EXPECT_FALSE(check.shown.empty());
  EXPECT_TRUE(endsWith(result.out,
                       "Seek...\r" + progressAndStatistics(5, check.shown, 10.0, check.file.size())))
      << result.out;
}

// On the 50 Hz field the frames are due at the starts of its fields: at 10 frames per second
// one every five fields, each flip ending within a sample period of its frame's field.
TEST_F(ConversionRunTest, WholeMovieOnThe50HzField) {
  JobSettings job(*clip_, output("clip50.qvn"));
  job.settings.video_field = k50HzField;
  CheckedRun run;
  ASSERT_NO_FATAL_FAILURE(convertAndCheck(job, run));
  EXPECT_GE(run.check.run.flips.size(), 6u);
  EXPECT_EQ(9, run.check.shown.back());
  for (const MachineFlip& flip : run.check.run.flips) {
    const int64_t flip_end = flip.t_state + 21;
    EXPECT_LT(flip_end % k50HzField.t_states, kSamplePeriodTStates) << flip.t_state;
    EXPECT_EQ(flip_end / k50HzField.t_states % 5, 0) << flip.t_state;
  }
  EXPECT_TRUE(endsWith(run.result.out, progressAndStatistics(10, run.check.shown, 10.0, run.check.file.size())))
      << run.result.out;
}

// Frames that take far longer than a field are dropped and the stream rolled back; what is
// committed plays as its own frames, on time.
TEST_F(ConversionRunTest, DroppedFramesLeaveAPlayableStream) {
  JobSettings job(*noise_, output("noise.qvn"));
  CheckedRun run;
  ASSERT_NO_FATAL_FAILURE(convertAndCheck(job, run));
  const RunResult& result = run.result;
  const MovieCheck& check = run.check;
  ASSERT_EQ(30u, run.pictures.size());
  EXPECT_GE(check.shown.size(), 1u);
  EXPECT_LE(check.shown.size(), 5u);
  EXPECT_TRUE(endsWith(result.out, progressAndStatistics(30, check.shown, 60.0, check.file.size())))
      << result.out;
}

// With "/hq" a page is shown when it comes closer to the frame than the page on screen, also
// when it is only part-written: the movie plays, every flip lands on a frame's due time, the
// sound is the track's, and the progress and statistics count the frames shown as flips.
// How far "/hq"'s values may lie from the track's on these clips: the track's value is the
// 16-bit sample truncated; the chosen one is read at the middle of its hold with the treble
// made up, and the hold of a sample sent by a sector tail is up to 157 T-states longer.
constexpr int kHqValueSpread = 8;

TEST_F(ConversionRunTest, HqMoviesPlayOnTimeInBothModes) {
  const struct Case {
    const char* name;
    const std::string* clip;
    bool screen8;
    int total;
    double fps;
    size_t least_shown;
    const VideoField& field = k60HzField;
  } kCases[] = {
      {"screen 12, moving picture", clip_, false, 10, 10.0, 4},
      {"screen 8, moving picture", clip_, true, 10, 10.0, 4},
      // New noise in every frame: a page part-written with it is no closer to the next frame
      // than the page on screen, and is shown only after 20 fields without a flip.
      {"screen 12, noise at 60 fps", noise_, false, 30, 60.0, 1},
      {"screen 8, noise at 60 fps", noise_, true, 30, 60.0, 1},
      {"screen 12, moving picture, 50 Hz", clip_, false, 10, 10.0, 4, k50HzField},
      {"screen 8, noise at 60 fps, 50 Hz", noise_, true, 30, 60.0, 1, k50HzField},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new file each time: the line that says a file was replaced would follow the size.
    std::filesystem::remove(output("hq.qvn"));
    JobSettings job(*c.clip, output("hq.qvn"));
    job.settings.hq = true;
    job.settings.screen8 = c.screen8;
    job.settings.video_field = c.field;
    // The first picture is the frame's nearest-colour conversion.
    Bytes first(kVramImageBytes);
    {
      MediaSource source;
      SourceGuard guard{source};
      testing::internal::CaptureStdout();
      openVideo(job.settings, source);
      testing::internal::GetCapturedStdout();
      buildYjkTable();
      auto canvas = std::make_unique<Canvas>();
      canvas->bytes.fill(0);
      HqPictureFilter filter;
      ASSERT_EQ(0, convertNextHqFrame(source, job.settings, *canvas, filter,
                                      VramImage(first.data(), kVramImageBytes)));
    }
    const RunResult result = convert(job);
    ASSERT_EQ(0, result.status) << result.out;
    const Bytes file = readFile(output("hq.qvn"));
    ASSERT_GT(file.size(), static_cast<size_t>(kStreamOffset) + 3);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), file.begin() + kFirstPictureOffset));
    EXPECT_EQ((Bytes{0xC3, 0x03, 0x90}), Bytes(file.end() - 3, file.end()));
    const std::span<const uint8_t> stream(file.data() + kStreamOffset, file.size() - kStreamOffset);
    const MachineRun run = runStreamOnMachine(stream, first);
    EXPECT_EQ("", run.fault);
    EXPECT_TRUE(run.reached_end);
    EXPECT_EQ(static_cast<int>(run.flips.size()), run.frame_ends + 1);
    // The first sample, then the sprites off (the OUT of the second control write).
    EXPECT_EQ(20 + 21 + 8, run.sprites_off_at);
    std::vector<int> shown;
    int frame = 1;
    for (const MachineFlip& flip : run.flips) {
      while (frame < c.total && frameTargetTStates(frame, c.fps, c.field) < flip.t_state + 21 - 228)
        ++frame;
      ASSERT_LT(frame, c.total);
      const double due = frameTargetTStates(frame, c.fps, c.field);
      EXPECT_GE(static_cast<double>(flip.t_state) + 21, due);
      EXPECT_LE(static_cast<double>(flip.t_state) + 21, due + 228);
      shown.push_back(frame++);
    }
    EXPECT_GE(shown.size(), c.least_shown);
    checkSamples(run, result.track, 0, kHqValueSpread);
    EXPECT_TRUE(endsWith(result.out, progressAndStatistics(c.total, shown, c.fps, file.size())))
        << result.out;
  }
}

// A new shot takes nearly a whole page of writing: /hq and /blit write it ahead, with the old
// shot's picture held, and flip it at the cut's due time; before the cut every picture shows
// the old shot.
TEST_F(ConversionRunTest, HqAndBlitFlipANewShotAtItsCut) {
  constexpr int kCutFrame = 45;
  const std::string clip = makeFixture(
      *folder_, "cut.mkv",
      joinArgs({lavfi("testsrc2=s=256x192:r=30:d=1.5"),
                lavfi("mandelbrot=s=256x192:r=30,trim=duration=1.5"),
                lavfi("sine=f=440:r=22050:d=3"),
                {"-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map",
                 "2:a", "-c:v", "ffv1", "-c:a", "pcm_s16le"}}));
  for (const bool blit : {false, true}) {
    SCOPED_TRACE(blit ? "/blit" : "/hq");
    JobSettings job(clip, output("cut.qvn"));
    job.settings.hq = true;
    job.settings.blit = blit;
    const RunResult result = convert(job);
    ASSERT_EQ(0, result.status) << result.out;
    EXPECT_NE(result.out.find("frame=" + std::to_string(kCutFrame) + " ok"), std::string::npos)
        << result.out;
  }
}

TEST_F(ConversionRunTest, NoFrameCommittedEndsTheStreamAtOnce) {
  JobSettings job(*noise_, output("short.qvn"));
  job.settings.end_frame = 10;  // every frame after the first picture is dropped
  const std::vector<Bytes> pictures = sourcePictures(job);
  const RunResult result = convert(job);
  ASSERT_EQ(0, result.status);
  const Bytes file = readFile(output("short.qvn"));
  ASSERT_EQ(static_cast<size_t>(kStreamOffset) + 3, file.size());
  EXPECT_TRUE(std::equal(pictures[0].begin(), pictures[0].end(), file.begin() + kFirstPictureOffset));
  EXPECT_EQ((Bytes{0xC3, 0x03, 0x90}), Bytes(file.begin() + kStreamOffset, file.end()));
  EXPECT_TRUE(endsWith(result.out, progressAndStatistics(10, {}, 60.0, file.size()))) << result.out;
}

// A movie that takes the place of a file says so, after its size; a new file and a device,
// which is written and not replaced, do not.
TEST_F(ConversionRunTest, SaysWhenAFileWasReplaced) {
  const std::string movie = output("replaced.qvn");
  const struct Case {
    const char* name;
    std::string output;
    const char* earlier;  // the file at the output path before the run; null for none
  } kCases[] = {
      {"a new file", movie, nullptr},
      {"an earlier movie", movie, "an earlier movie"},
      {"a device", "/dev/null", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.output == movie) std::filesystem::remove(movie);
    if (c.earlier != nullptr) writeFile(c.output, c.earlier);
    JobSettings job(*clip_, c.output);
    job.settings.end_frame = 4;
    const RunResult result = convert(job);
    ASSERT_EQ(0, result.status) << result.out;
    // The size line, then the line about the file replaced, end the output.
    const std::string replaced =
        c.earlier != nullptr ? "既存のファイルを置き換えました:" + c.output + "\n" : "";
    const size_t size_line = result.out.find("動画のサイズ:");
    ASSERT_NE(std::string::npos, size_line) << result.out;
    EXPECT_EQ(result.out.substr(result.out.find('\n', size_line) + 1), replaced);
  }
  EXPECT_GT(readFile(movie).size(), static_cast<size_t>(kStreamOffset));
  EXPECT_TRUE(leftoverTempFiles(*folder_).empty());
}

TEST_F(ConversionRunTest, FailuresLeaveTheOutputPathAsItWas) {
  const std::string old_output = output("old.qvn");
  const std::string input_copy = output("input.mkv");
  std::filesystem::copy_file(*clip_, input_copy, std::filesystem::copy_options::overwrite_existing);
  const Bytes input_bytes = readFile(input_copy);
  const struct Case {
    const char* name;
    std::string output;
    int32_t start_frame;
    std::string message;
  } kCases[] = {
      {"output names the input", *folder_ + "/./input.mkv", 0,
       "出力ファイルに入力ファイルと同じファイルは指定できません:" + *folder_ + "/./input.mkv\n"},
      {"no frame at the start frame", old_output, 40,
       "開始フレーム以降に変換できるフレームがありません\n開始:40\n"
       "動画の長さは 00:00:01.00 (10 フレーム) です。開始位置はそれより前にしてください\n"},
      {"folder that does not exist", *folder_ + "/missing/out.qvn", 0,
       "出力ファイルの作成に失敗しました\n" + *folder_ + "/missing/out.qvn: No such file or directory\n"},
      {"output names a folder", *folder_, 0,
       "出力ファイルの作成に失敗しました\n" + *folder_ + ": Is a directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    writeFile(old_output, "an earlier movie");
    JobSettings job(input_copy, c.output);
    job.settings.start_frame = c.start_frame;
    const RunResult result = convert(job);
    EXPECT_EQ(-1, result.status);
    EXPECT_TRUE(endsWith(result.out, c.message)) << result.out;
    EXPECT_EQ(input_bytes, readFile(input_copy));
    const Bytes old_bytes = readFile(old_output);
    EXPECT_EQ("an earlier movie", std::string(old_bytes.begin(), old_bytes.end()));
    EXPECT_TRUE(leftoverTempFiles(*folder_).empty());
  }
  std::filesystem::remove(old_output);
  std::filesystem::remove(input_copy);
}

// The sound is made as the movie goes: when it fails half way, the run stops there, says so,
// and leaves nothing; the earlier movie at the output path stays.
TEST_F(ConversionRunTest, SoundThatFailsHalfWayLeavesTheOutputPathAsItWas) {
  const std::string old_output = output("sound-fails.qvn");
  // Four seconds, the sound in packets of 1152 samples.
  const std::string clip =
      makeFixture(*folder_, "four-seconds.mkv",
                  joinArgs({lavfi("testsrc=size=128x96:rate=10:duration=4"),
                            lavfi("sine=f=440:r=22050:d=4"), {"-c:v", "mpeg4", "-c:a", "mp2"}}));
  for (const bool hq : {false, true}) {
    SCOPED_TRACE(hq ? "/hq" : "default");
    writeFile(old_output, "an earlier movie");
    JobSettings job(clip, old_output);
    job.settings.hq = hq;
    testing::internal::CaptureStderr();
    // Each frame needs the track a second past its due time: frame 15 needs 2.6 s.
    const RunResult result = convert(job, kSampleRate * 5 / 2);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, result.status);
    EXPECT_EQ("音声をデコードできませんでした\n", errors);
    // The frames before the failure were made, and the run stopped there.
    EXPECT_NE(std::string::npos, result.out.find("frame=10 ")) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("frame=20 ")) << result.out;
    const Bytes old_bytes = readFile(old_output);
    EXPECT_EQ("an earlier movie", std::string(old_bytes.begin(), old_bytes.end()));
    EXPECT_TRUE(leftoverTempFiles(*folder_).empty());
  }
  std::filesystem::remove(old_output);
}

// A full disk, as a limit on the file size (ulimit -f) that the converter inherits with the
// signal at its default: the write fails, the run says so and exits with -1, and the temporary
// file goes; the earlier movie at the output path stays.
TEST_F(ConversionRunTest, WriteFailureLeavesTheOutputPathAsItWas) {
  const std::string old_output = output("full.qvn");
  const std::string printed = output("full-stdout.txt");
  writeFile(old_output, "an earlier movie");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out_fd = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out_fd, STDOUT_FILENO);
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limited{};
    limited.rlim_cur = limited.rlim_max = kStreamOffset + 20000;  // header and first picture fit
    setrlimit(RLIMIT_FSIZE, &limited);
    setenv("LC_ALL", "C", 1);  // the program's own texts, whatever the machine's locale
    execl(kQvnconvPath, kQvnconvPath, clip_->c_str(), "/out", old_output.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  const Bytes out = readFile(printed);
  EXPECT_TRUE(endsWith(std::string(out.begin(), out.end()),
                       "出力ファイルの書き込みに失敗しました\n" + old_output + ": File too large\n"))
      << std::string(out.begin(), out.end());
  const Bytes old_bytes = readFile(old_output);
  EXPECT_EQ("an earlier movie", std::string(old_bytes.begin(), old_bytes.end()));
  EXPECT_TRUE(leftoverTempFiles(*folder_).empty());
  std::filesystem::remove(old_output);
  std::filesystem::remove(printed);
}

// Small noise, stretched over the screen: every frame redraws it all, for seconds.
std::string makeLongNoise(const std::string& folder) {
  return makeFixture(folder, "long.mkv",
                     joinArgs({lavfi("nullsrc=s=32x24:r=30:d=30,format=yuv420p,"
                                     "geq=lum='random(1)*255':cb=128:cr=128"),
                               lavfi("sine=r=8000:d=30"), {"-c:v", "ffv1", "-c:a", "pcm_s16le"}}));
}

/// The line that the terminal showed for frame j: from "frame=j " to its "\r".
std::string frameLine(const std::string& shown, int j) {
  const std::string head = "frame=" + std::to_string(j) + " ";
  const size_t at = shown.find(head);
  if (at == std::string::npos) return "(no line " + head + ")";
  return shown.substr(at, shown.find('\r', at) - at);
}

// On a terminal each frame's line also tells the share of the movie done, from the frame
// range or the video's length, the time spent and the time left; at the end the line is
// cleared for the statistics, and the last line names the movie written.
TEST_F(ConversionRunTest, ProgressOnATerminalTellsTheShareDoneAndNamesTheMovie) {
  const std::string movie = output("terminal.qvn");
  const struct Case {
    std::vector<std::string> options;
    int frame;
    const char* share;  // after that frame
    const char* total;
  } kCases[] = {
      {{}, 4, "   50.0%  elapsed ", "total frame:10\r\n"},  // ten frames in the video
      {{"/end", "5"}, 2, "   60.0%  elapsed ", "total frame:5\r\n"},
      {{"/end", "50"}, 8, "   90.0%  elapsed ", "total frame:10\r\n"},  // the video ends first
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.share);
    std::vector<std::string> args = {*clip_, "/out", movie};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TerminalRun run = runOnTerminal(kQvnconvPath, args);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    const std::string line = frameLine(run.shown, c.frame);
    EXPECT_NE(std::string::npos, line.find(c.share)) << line;
    EXPECT_NE(std::string::npos, line.find("  left ")) << line;
    // The statistics start on a cleared line: the last frame's line covered with spaces.
    const size_t total = run.shown.find(c.total);
    ASSERT_NE(std::string::npos, total) << run.shown;
    EXPECT_EQ(run.shown.substr(total - 2, 2), " \r") << run.shown;
    EXPECT_NE(std::string::npos, run.shown.find("\r\nmax burst drop frame:")) << run.shown;
    EXPECT_TRUE(endsWith(run.shown, "\r\n出力ファイル:" + movie + "\r\n")) << run.shown;
  }
}

// On a terminal every frame's line shows as soon as the frame is done, although "\r" ends
// no line for the terminal's line buffering.
TEST_F(ConversionRunTest, ProgressShowsLiveOnATerminal) {
  const std::string work = makeTestFolder("conversion-run-terminal");
  const std::string input = makeLongNoise(work);
  const std::string movie = work + "/movie.qvn";
  const std::string shown = runOnTerminal(kQvnconvPath, {input, "/out", movie}, "frame=3 ").shown;
  EXPECT_NE(std::string::npos, shown.find("frame=3 ")) << shown;
  // Unflushed, the lines would come in blocks of the terminal's buffer (1 KiB, some 70 of
  // them) at once; a few frames' lag of this test behind the converter is no such block.
  EXPECT_EQ(std::string::npos, shown.find("frame=40 ")) << shown;
  std::filesystem::remove_all(work);
}

// An interrupted converter takes its temporary file with it.
TEST_F(ConversionRunTest, InterruptedRunRemovesItsTemporaryFile) {
  const std::string work = makeTestFolder("conversion-run-interrupted");
  const std::string input = makeLongNoise(work);
  const std::string old_output = work + "/movie.qvn";
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    writeFile(old_output, "an earlier movie");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDOUT_FILENO);
      execl(kQvnconvPath, kQvnconvPath, input.c_str(), "/out", old_output.c_str(), nullptr);
      _exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
      seen = !leftoverTempFiles(work).empty();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seen) << "no temporary file appeared";
    kill(child, signal_number);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(leftoverTempFiles(work).empty());
    const Bytes old_bytes = readFile(old_output);
    EXPECT_EQ("an earlier movie", std::string(old_bytes.begin(), old_bytes.end()));
  }
  std::filesystem::remove_all(work);
}

}  // namespace
