// The player as the judge of the converter: movies that qvnconv makes from small videos with
// known pictures and sound must play without a breach, show the picture of every committed
// frame and send the sound track sample for sample, each within one sample period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "media/audio_track.h"
#include "media/loudness_correction.h"
#include "media/media_source.h"
#include "platform/wide_text.h"
#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/output/play_report.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kFixtureFps = 10.0;
constexpr int kFixtureFrames = 10;

/// A second of moving test pictures at 10 frames per second with a 440 Hz tone.
const std::string& fixtureVideo() {
  static const std::string path = [] {
    const std::string dir = makeTestFolder("converter-judge");
    const std::string video = dir + "/in.mp4";
    makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=128x96:r=10:d=1", "-f", "lavfi", "-i",
                         "sine=f=440:d=1", "-shortest", "-pix_fmt", "yuv420p"},
                        video);
    return video;
  }();
  return path;
}

std::string convert(const std::vector<std::string>& options, const std::string& name) {
  const std::string out = fixtureVideo() + "." + name + ".QVN";
  std::vector<std::string> args = {fixtureVideo(), "/out", out};
  args.insert(args.end(), options.begin(), options.end());
  const ProgramResult run = runProgram(kQvnconvPath, args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return out;
}

/// The picture that the converter makes of source frame k: the first picture of a movie
/// that starts there, which it writes raw into the file.
const Bytes& pictureOfSourceFrame(int k, bool screen8) {
  static std::map<std::pair<int, bool>, Bytes> pictures;
  auto& picture = pictures[{k, screen8}];
  if (!picture.empty()) return picture;
  std::vector<std::string> options = {"/start", std::to_string(k)};
  if (screen8) options.push_back("/sc8");
  MovieImage movie;
  std::string error;
  const std::string name = "first" + std::to_string(k) + (screen8 ? "s8" : "s12");
  EXPECT_TRUE(loadMovieImage(convert(options, name), movie, error)) << error;
  if (movie.head.size() >= static_cast<size_t>(kStreamOffset))
    picture.assign(movie.head.begin() + kFirstPictureOffset, movie.head.begin() + kStreamOffset);
  return picture;
}

/// The whole sound track as the converter decodes it, from the sample of start_frame on.
Bytes soundTrackFrom(int start_frame) {
  MediaSource source;
  const std::wstring path = utf8ToWide(fixtureVideo());
  if (openMediaSource(path.c_str(), source, MediaKind::Audio) != 0) return {};
  ConversionSettings settings;
  int64_t count = 0;
  uint8_t* samples = extractAudioTrack(source, settings, &count);
  const auto first = static_cast<int64_t>(start_frame / kFixtureFps * kSampleRateHz);
  Bytes track;
  if (samples != nullptr && first < count) track.assign(samples + first, samples + count);
  std::free(samples);
  return track;
}

/// The movie frame that a flip shows: the frame whose due time is the start of the field in
/// which the flip lands, on the grid of video_field.
int frameOfField(int64_t field, const VideoField& video_field = k60HzField) {
  for (int j = 0; j < 10 * kFixtureFrames; ++j) {
    const double target_field =
        std::floor(j / kFixtureFps * kZ80ClockHz / video_field.t_states + 0.5);
    if (static_cast<int64_t>(target_field) == field) return j;
  }
  return -1;
}

struct PlayedWithPages {
  MovieImage movie;
  std::unique_ptr<MoviePlayer> player = std::make_unique<MoviePlayer>();
  /// The page on screen right after each flip.
  std::vector<Bytes> pages;
};

/// The flips that a run found in the picture.
int64_t flipsInPicture(const MoviePlayer& p) {
  return p.breaches.per_kind[static_cast<int>(BreachKind::FlipInPicture)];
}

/// The VDP wait of the common MSX2+, for which movies are made by default.
constexpr int kCommonVdpWait = 1;

std::unique_ptr<PlayedWithPages> playKeepingPages(const std::string& path,
                                                  int vdp_wait = kCommonVdpWait,
                                                  const VideoField& field = k60HzField) {
  auto played = std::make_unique<PlayedWithPages>();
  std::string error;
  if (!loadMovieImage(path, played->movie, error)) return nullptr;
  MoviePlayer& p = *played->player;
  if (!openMoviePlayer(p, played->movie)) return nullptr;
  p.vdp_wait = vdp_wait;
  p.field = field;
  p.pause_after_flip = true;
  while (!p.stopped) {
    const int64_t flips = p.flip_count;
    playUntil(p, 2 * p.now + fieldHalfTStates(field));
    if (p.flip_count == flips) continue;
    const auto page = p.vdp.vram.begin() + shownPageBase(p.vdp);
    played->pages.emplace_back(page, page + kPictureBytes);
  }
  finishPlay(p);
  return played;
}

/// A play on the field that the movie was timed for: to its end without a breach, every
/// flip in the first line of the blanking within a sample period of the start of its frame's
/// field, showing that frame's picture where the movie has the default encoder's pictures,
/// and every sample within a period of its time.
void expectPlaysOnTime(const PlayedWithPages& played, const VideoField& field,
                       bool default_pictures, bool screen8) {
  const MoviePlayer& p = *played.player;
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.breaches.total, 0) << describeBreach(p.breaches.listed[0]);
  ASSERT_GE(p.flips.size(), 3u);
  for (size_t i = 0; i < p.flips.size(); ++i) {
    SCOPED_TRACE("flip " + std::to_string(i + 1));
    const FlipTiming timing = measureFlip(p.flips[i], field);
    const int j = frameOfField(timing.field, field);
    ASSERT_GT(j, 0);
    if (default_pictures) {
      EXPECT_TRUE(played.pages[i] == pictureOfSourceFrame(j, screen8));
    }
    EXPECT_LT(timing.late_half, 2 * kSamplePeriodTStates);
    EXPECT_EQ(timing.line, kRetraceLine);
  }
  const SampleTiming timing = measureSampleTiming(p.sample_times);
  EXPECT_GT(timing.min_lateness, -kSamplePeriodTStates);
  EXPECT_LT(timing.max_lateness, kSamplePeriodTStates);
}

TEST(ConverterJudge, MoviesPlayCleanShowEveryCommittedFrameAndSendTheSound) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool screen8;
    int start_frame;
  } const kCases[] = {
      {"screen 12", {}, false, 0},
      {"screen 8", {"/sc8"}, true, 0},
      {"screen 12 from frame 3", {"/start", "3"}, false, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto played = playKeepingPages(convert(c.options, c.name + std::string()));
    ASSERT_NE(played, nullptr);
    const MoviePlayer& p = *played->player;
    EXPECT_EQ(played->movie.mode, c.screen8 ? ScreenMode::Screen8 : ScreenMode::Screen12);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.breaches.total, 0) << describeBreach(p.breaches.listed[0]);

    // The first picture is the start frame's; after every flip the screen shows the frame
    // due at that flip's field. The first frames rewrite the whole zero page 1, which takes
    // longer than a frame: the fixture makes drops.
    EXPECT_EQ(Bytes(played->movie.head.begin() + kFirstPictureOffset,
                    played->movie.head.begin() + kStreamOffset),
              pictureOfSourceFrame(c.start_frame, c.screen8));
    ASSERT_GE(p.flips.size(), 3u);
    EXPECT_LT(p.flips.size(), static_cast<size_t>(kFixtureFrames - c.start_frame - 1));
    for (size_t i = 0; i < p.flips.size(); ++i) {
      SCOPED_TRACE("flip " + std::to_string(i + 1));
      const int j = frameOfField(measureFlip(p.flips[i], k60HzField).field);
      ASSERT_GT(j, 0);
      EXPECT_TRUE(played->pages[i] == pictureOfSourceFrame(c.start_frame + j, c.screen8));
      EXPECT_LT(measureFlip(p.flips[i], k60HzField).late_half, 2 * kSamplePeriodTStates);
    }

    // Sample n is the track's sample n from the start frame's on, sent within one sample
    // period of 228 x n.
    const Bytes track = soundTrackFrom(c.start_frame);
    ASSERT_GT(p.sample_values.size(), 5000u);
    ASSERT_LE(p.sample_values.size(), track.size());
    EXPECT_TRUE(std::equal(p.sample_values.begin(), p.sample_values.end(), track.begin()));
    const SampleTiming timing = measureSampleTiming(p.sample_times);
    EXPECT_GT(timing.min_lateness, -kSamplePeriodTStates);
    EXPECT_LT(timing.max_lateness, kSamplePeriodTStates);
    EXPECT_LT(timing.longest_gap, 2 * kSamplePeriodTStates);
  }
}

// A movie made for a model whose VDP ports wait less than the common one (no MSX-ENGINE)
// plays on that model as a default movie plays on the common one: clean, each flip in the
// field of its frame, each sample within a period of its time. Played on the common machine
// it drifts, which is what the option is for; made for a machine with an MSX-ENGINE, of any
// subtype, it is the default movie.
TEST(ConverterJudge, MoviesMadeForAModelKeepTimeOnIt) {
  const Bytes default_movie = readFileBytes(convert({}, "msx-default"));
  for (const char* engine_model : {"fs-a1wsx", "FS-A1WX", "FS-A1FX", "PHC-70FD"}) {
    SCOPED_TRACE(engine_model);
    EXPECT_EQ(readFileBytes(convert({"/msx", engine_model}, "msx-engine")), default_movie);
  }
  struct Case {
    const char* model;
    int vdp_wait;
    std::vector<std::string> options;
    bool default_pictures;
  } const kCases[] = {
      {"HB-F1XV", 0, {}, true},
      {"C-BIOS", 0, {"/hq"}, false},
      {"HB-F1XDJ", 0, {"/hq", "/sc8"}, false},
  };
  const Bytes track = soundTrackFrom(0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"/msx", c.model});
    const std::string movie = convert(options, std::string("msx-") + c.model);
    const auto played = playKeepingPages(movie, c.vdp_wait);
    ASSERT_NE(played, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectPlaysOnTime(*played, k60HzField, c.default_pictures, false));
    const MoviePlayer& p = *played->player;
    ASSERT_LE(p.sample_values.size(), track.size());
    if (c.options.empty()) {
      EXPECT_TRUE(std::equal(p.sample_values.begin(), p.sample_values.end(), track.begin()));
    }

    // On the common machine the sound runs ahead (shorter waits) or behind by many periods.
    const auto elsewhere = playKeepingPages(movie);
    ASSERT_NE(elsewhere, nullptr);
    const SampleTiming drifted = measureSampleTiming(elsewhere->player->sample_times);
    if (c.vdp_wait > kCommonVdpWait) {
      EXPECT_LT(drifted.min_lateness, -100 * kSamplePeriodTStates);
    } else {
      EXPECT_GT(drifted.max_lateness, 100 * kSamplePeriodTStates);
    }
  }
}

// Every stream whose bytes are the converter's own turns the sprites off in its first items:
// the first sample, then register 8 = 0x0A, before any VRAM write, and never on again. The
// default movie, and so a movie for a model with an MSX-ENGINE, never writes register 8.
TEST(ConverterJudge, OwnStreamsTurnTheSpritesOffInTheirFirstItems) {
  struct Case {
    std::vector<std::string> options;
    int vdp_wait;
    bool turns_off;
  } const kCases[] = {
      {{}, kCommonVdpWait, false},
      {{"/sc8"}, kCommonVdpWait, false},
      {{"/msx", "FS-A1WX"}, kCommonVdpWait, false},
      {{"/hq"}, kCommonVdpWait, true},
      {{"/blit", "/sc8"}, kCommonVdpWait, true},
      {{"/msx", "HB-F1XV"}, 0, true},
      {{"/blit", "/msx", "HB-F1XDJ"}, 0, true},
  };
  // The sample (4 bytes, 20 T-states), LD A,0x0A; OUT (0x99),A (21 or 20), LD A,0x88 (8):
  // the OUT that writes register 8 starts 10 bytes into the stream.
  constexpr int kSpritesOffOut = 10;
  for (const Case& c : kCases) {
    std::string name = "sprites";
    for (const std::string& option : c.options) name += option;
    std::replace(name.begin(), name.end(), '/', '-');
    SCOPED_TRACE(name);
    const auto played = playKeepingPages(convert(c.options, name), c.vdp_wait);
    ASSERT_NE(played, nullptr);
    const MoviePlayer& p = *played->player;
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.breaches.total, 0) << describeBreach(p.breaches.listed[0]);
    EXPECT_GE(p.flips.size(), 3u);
    const SpritesOff& off = p.sprites_off;
    if (!c.turns_off) {
      EXPECT_EQ(off.time, -1);
      continue;
    }
    EXPECT_EQ(off.offset, kStreamOffset + kSpritesOffOut);
    EXPECT_EQ(off.time, 20 + 21 - (kCommonVdpWait - c.vdp_wait) + 8);
    EXPECT_EQ(off.value, 0x0A);
    EXPECT_EQ(off.vram_bytes_before, 0);
    EXPECT_EQ(off.on_again_time, -1);
  }
}

// A movie made with "/50hz", alone or with the other options, plays clean on a V9958 at
// 50 Hz: each flip in the blanking at the start of its frame's field, every sample on time,
// the pictures the default movie's where its encoder is the default one. On the 60 Hz field
// its flips walk through the picture, and a 60 Hz movie's do on the 50 Hz field: only those
// breaches, as a wrong machine shows them.
TEST(ConverterJudge, FiftyHzMoviesPlayCleanAtFiftyHzAndTearAtSixty) {
  struct Case {
    std::vector<std::string> options;
    int vdp_wait;
    bool default_pictures;
    bool screen8 = false;
  } const kCases[] = {
      {{"/50hz"}, kCommonVdpWait, true},
      {{"/50hz", "/sc8"}, kCommonVdpWait, true, true},
      {{"/hq", "/50hz"}, kCommonVdpWait, false},
      {{"/blit", "/50hz"}, kCommonVdpWait, false},
      {{"/50hz", "/msx", "HB-F1XV"}, 0, true},
      {{"/blit", "/sc8", "/msx", "HB-F1XDJ", "/50hz"}, 0, false, true},
  };
  const Bytes track = soundTrackFrom(0);
  for (const Case& c : kCases) {
    std::string name = "50hz";
    for (const std::string& option : c.options)
      name += option[0] == '/' ? "-" + option.substr(1) : option;
    SCOPED_TRACE(name);
    const std::string movie = convert(c.options, name);
    const auto played = playKeepingPages(movie, c.vdp_wait, k50HzField);
    ASSERT_NE(played, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        expectPlaysOnTime(*played, k50HzField, c.default_pictures, c.screen8));
    ASSERT_LE(played->player->sample_values.size(), track.size());

    const auto at_60_hz = playKeepingPages(movie, c.vdp_wait, k60HzField);
    ASSERT_NE(at_60_hz, nullptr);
    EXPECT_GT(flipsInPicture(*at_60_hz->player), 0);
    EXPECT_EQ(at_60_hz->player->breaches.total, flipsInPicture(*at_60_hz->player));
  }
  // At 10 frames per second the 60 Hz grid steps 7 lines a frame through the 50 Hz field;
  // at 30, 211 lines.
  const std::string dir = makeTestFolder("sixty-at-fifty");
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=1", "-f",
                                   "lavfi", "-i", "sine=f=440:d=1", "-shortest", "-pix_fmt",
                                   "yuv420p"},
                                  dir + "/in.mp4"));
  const ProgramResult made = runProgram(kQvnconvPath, {dir + "/in.mp4", "/out", dir + "/M.QVN"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const auto sixty_at_fifty = playKeepingPages(dir + "/M.QVN", kCommonVdpWait, k50HzField);
  ASSERT_NE(sixty_at_fifty, nullptr);
  const MoviePlayer& p = *sixty_at_fifty->player;
  EXPECT_GT(flipsInPicture(p), 0);
  EXPECT_EQ(p.breaches.total, flipsInPicture(p));
}

// qvnplay /50hz judges a 50 Hz movie clean, reports its field and writes a preview of 50
// pictures a second; without it, the same movie breaks the contract.
TEST(ConverterJudge, PlayerProgramJudgesAFiftyHzMovieOnItsField) {
  const std::string movie = convert({"/50hz"}, "program50");
  const ProgramResult at_50 = runProgram(kQvnplayPath, {movie, "/50hz"});
  EXPECT_EQ(at_50.status, 0) << at_50.out << at_50.err;
  EXPECT_NE(at_50.out.find("video field: 50 Hz, 313 lines, 71364 T-states\n"), std::string::npos)
      << at_50.out;
  EXPECT_NE(at_50.out.find("page flips land in lines 212 to 212 of the VDP's field"),
            std::string::npos)
      << at_50.out;
  EXPECT_NE(at_50.out.find("result: no breach\n"), std::string::npos) << at_50.out;
  const ProgramResult at_60 = runProgram(kQvnplayPath, {movie});
  EXPECT_EQ(at_60.status, 1) << at_60.out << at_60.err;
  EXPECT_EQ(at_60.out.find("video field:"), std::string::npos) << at_60.out;
  EXPECT_NE(at_60.out.find("page flip inside the picture at line"), std::string::npos)
      << at_60.out;
  EXPECT_NE(at_60.out.find("result: BREACH\n"), std::string::npos) << at_60.out;
  // Judged against its source, its frames are due on the 50 Hz grid: frame 1 of 10 per
  // second at the fifth field, 5 x 71364 T-states.
  const std::string report = movie + ".report.txt";
  const ProgramResult judged =
      runProgram(kQvnplayPath, {movie, "/50hz", "/compare", fixtureVideo(), "/report", report});
  EXPECT_EQ(judged.status, 0) << judged.out << judged.err;
  const Bytes text = readFileBytes(report);
  EXPECT_NE(std::string(text.begin(), text.end()).find("  frame 1: due at T-state 356820.0,"),
            std::string::npos);
}

TEST(ConverterJudge, PlayerProgramPassesAConvertedMovieAndWritesItsPreview) {
  const std::string movie = convert({}, "program");
  const std::string preview = movie + ".preview.mp4";
  const ProgramResult run = runProgram(kQvnplayPath, {movie, "/out", preview});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("result: no breach\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

// The player passes "/hq" movies in both modes, and the converter prints progress and
// statistics in the same form: a line per frame, and counts that add up to the flips seen.
TEST(ConverterJudge, PlayerPassesHqMoviesInBothModes) {
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    const std::string out = fixtureVideo() + (screen8 ? ".hq8.QVN" : ".hq12.QVN");
    std::vector<std::string> args = {fixtureVideo(), "/out", out, "/hq"};
    if (screen8) args.push_back("/sc8");
    const ProgramResult conversion = runProgram(kQvnconvPath, args);
    ASSERT_EQ(conversion.status, 0) << conversion.out << conversion.err;
    int shown = 0;
    for (int j = 1; j < kFixtureFrames; ++j) {
      const std::string ok = "frame=" + std::to_string(j) + " ok  \r";
      const std::string drop = "frame=" + std::to_string(j) + " drop\r";
      const bool is_ok = conversion.out.find(ok) != std::string::npos;
      EXPECT_NE(is_ok, conversion.out.find(drop) != std::string::npos) << j;
      shown += is_ok;
    }
    const std::string statistics =
        "total frame:10\ntotal drop frame:" + std::to_string(9 - shown) +
        "\ndisplayed frame:" + std::to_string(shown + 1) + "\n";
    EXPECT_NE(conversion.out.find(statistics), std::string::npos) << conversion.out;

    const ProgramResult play = runProgram(kQvnplayPath, {out});
    EXPECT_EQ(play.status, 0) << play.out << play.err;
    EXPECT_NE(play.out.find("result: no breach\n"), std::string::npos) << play.out;
    const auto played = playKeepingPages(out);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(static_cast<int>(played->player->flips.size()), shown);
    EXPECT_TRUE(played->player->ended);
    EXPECT_EQ(played->player->breaches.total, 0);
  }
}

double psnrInTime(const std::string& movie, const std::string& video,
                  const std::vector<std::string>& placement) {
  std::vector<std::string> args = {movie, "/compare", video};
  args.insert(args.end(), placement.begin(), placement.end());
  const ProgramResult run = runProgram(kQvnplayPath, args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string label = "PSNR in time: ";
  const size_t at = run.out.find(label);
  EXPECT_NE(at, std::string::npos) << run.out;
  return at == std::string::npos ? 0.0 : std::stod(run.out.substr(at + label.size()));
}

// Judged in time against the source, "/hq" is never behind the default: on moving pictures
// that the default cannot keep up with, and on a small picture that fades, which the
// default shows frame for frame (grain averaging must not lag behind a fade).
TEST(ConverterJudge, HqIsNeverBehindTheDefaultInTime) {
  const std::string dir = makeTestFolder("hq-in-time");
  const std::string fade = dir + "/fade.mp4";
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i",
                                   "color=c=white:s=160x120:r=30:d=1.5,fade=t=out:st=0.3:d=0.6",
                                   "-f", "lavfi", "-i", "sine=f=440:d=1.5", "-shortest",
                                   "-pix_fmt", "yuv420p"},
                                  fade));
  const struct Case {
    const char* name;
    std::string video;
    std::vector<std::string> placement;
    std::vector<std::string> mode;
  } kCases[] = {
      {"moving picture, screen 12", fixtureVideo(), {}, {}},
      {"moving picture, screen 8", fixtureVideo(), {}, {"/sc8"}},
      {"small fade, screen 12", fade, {"/size", "64,48"}, {}},
      {"small fade, screen 8", fade, {"/size", "64,48"}, {"/sc8"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    double psnr[2] = {};
    for (const bool hq : {false, true}) {
      const std::string movie = dir + (hq ? "/hq.QVN" : "/default.QVN");
      std::vector<std::string> args = {c.video, "/out", movie};
      args.insert(args.end(), c.placement.begin(), c.placement.end());
      args.insert(args.end(), c.mode.begin(), c.mode.end());
      if (hq) args.push_back("/hq");
      const ProgramResult run = runProgram(kQvnconvPath, args);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      psnr[hq] = psnrInTime(movie, c.video, c.placement);
    }
    EXPECT_GE(psnr[1], psnr[0]);
  }
}

// "/blit" on a pan over a detailed picture: the copies run clean on the machine of each VDP
// wait that the movie is made for, and the movie keeps up with the pan better than "/hq"'s,
// in both screen modes.
TEST(ConverterJudge, BlitMoviesRunTheirCopiesCleanAndKeepUpWithAPan) {
  const std::string dir = makeTestFolder("blit-pan");
  const std::string pan = dir + "/pan.mp4";
  ASSERT_TRUE(makeVideoWithFfmpeg(
      {"-f", "lavfi", "-i",
       "testsrc2=s=512x384:r=30:d=1.5,crop=256:192:x='t*40':y='t*25'", "-f", "lavfi", "-i",
       "sine=f=440:d=1.5", "-shortest", "-pix_fmt", "yuv420p"},
      pan));
  const struct Case {
    const char* name;
    std::vector<std::string> options;
    int vdp_wait;
  } kCases[] = {
      {"screen 12", {}, kCommonVdpWait},
      {"screen 8", {"/sc8"}, kCommonVdpWait},
      {"screen 12 for an HB-F1XDJ", {"/msx", "HB-F1XDJ"}, 0},
      {"screen 8 for an HB-F1XV", {"/sc8", "/msx", "HB-F1XV"}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int flips[2] = {};
    double psnr[2] = {};
    for (const bool blit : {false, true}) {
      const std::string movie = dir + (blit ? "/blit.QVN" : "/hq.QVN");
      std::vector<std::string> args = {pan, "/out", movie, blit ? "/blit" : "/hq"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ProgramResult run = runProgram(kQvnconvPath, args);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      const auto played = playKeepingPages(movie, c.vdp_wait);
      ASSERT_NE(played, nullptr);
      EXPECT_TRUE(played->player->ended);
      EXPECT_EQ(played->player->breaches.total, 0);
      flips[blit] = static_cast<int>(played->player->flips.size());
      if (c.vdp_wait == kCommonVdpWait) psnr[blit] = psnrInTime(movie, pan, {});
    }
    EXPECT_GT(flips[1], flips[0]);
    EXPECT_GE(psnr[1], psnr[0]);
  }
}

}  // namespace

// "/loud" brings a quiet track (a tone and noise some 35 dB below full scale, as film sound
// is after the downmix) to the target loudness as the port plays it, without a value at the
// ends of the range, with and without "/hq"; with "/vol" too, "/loud" decides.
TEST(ConverterJudge, LoudMoviesPlayAtTheTargetLoudness) {
  const std::string dir = makeTestFolder("converter-judge-loud");
  const std::string video = dir + "/quiet.mkv";
  makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=4", "-f", "lavfi", "-i",
                       "aevalsrc=exprs='0.02*sin(2*PI*330*t)+0.01*(random(0)-0.5)':s=44100:d=4",
                       "-c:v", "mpeg4", "-c:a", "flac"},
                      video);
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } const kCases[] = {
      {"loud", {"/loud"}},
      {"loud-hq", {"/loud", "/hq"}},
      {"loud-vol", {"/vol", "/loud"}},
      {"loud-hq-sc8", {"/hq", "/loud", "/sc8"}},
  };
  Bytes loud_movie;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string movie = dir + "/" + c.name + ".QVN";
    const MovieConversion converted = convertToMovie(kQvnconvPath, video, c.options, movie);
    ASSERT_EQ(converted.result.status, 0) << converted.result.out << converted.result.err;
    if (loud_movie.empty()) loud_movie = converted.movie;
    if (std::string(c.name) == "loud-vol") {
      EXPECT_EQ(converted.movie, loud_movie);
    }

    const std::string wav = movie + ".wav";
    const ProgramResult run =
        runProgram(kQvnplayPath, {movie, "/compare", video, "/loud", "/wav", wav});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t at = run.out.find("loudness: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const double lufs = std::strtod(run.out.c_str() + at + 10, nullptr);
    EXPECT_NEAR(lufs, kLoudnessTargetLufs, 1.0) << run.out;
    // The played values: the data chunk after the 44-byte header of the WAV file, whose
    // last 4 bytes give its size (a pad byte may follow).
    const Bytes file = readFileBytes(wav);
    ASSERT_GT(file.size(), 44u);
    const size_t size = file[40] | file[41] << 8 | file[42] << 16 | size_t{file[43]} << 24;
    ASSERT_GE(file.size(), 44 + size);
    const Bytes played(file.begin() + 44, file.begin() + 44 + static_cast<ptrdiff_t>(size));
    EXPECT_GT(played.size(), 3u * kSampleRateHz);
    EXPECT_EQ(std::count(played.begin(), played.end(), uint8_t{0}), 0);
    EXPECT_EQ(std::count(played.begin(), played.end(), uint8_t{255}), 0);
  }
}
