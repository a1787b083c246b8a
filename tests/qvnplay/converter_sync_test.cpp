// Picture and sound kept together by the file's timestamps, measured as the player runs the
// movie: a white flash every 2 s with a beep of the same length, in clips whose timing is
// uneven in the ways of files as people have them, in MP4, Matroska and MPEG-TS, and with
// /hq and /blit. Each flash's first page flip must come within 100 ms of its beep's first
// sample, before or after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/machine/v9958.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

constexpr double kSyncLimitSeconds = 0.1;
/// Flashes and beeps at 1, 3 and 5 s of the clip's own time, 0.2 s each.
constexpr int kEvents = 3;

/// A flash of the whole 64 x 48 picture: white while t mod 2 lies in [1, 1.2), else black.
const char* const kFlashes =
    "color=c=black:s=64x48:r=30:d=6,"
    "drawbox=w=64:h=48:c=white:t=fill:enable='between(mod(t,2),1,1.19)'";

/// A 1 kHz beep at the same moments, for a sound whose sample 0 lies at clip time `from`.
std::string beeps(double from, double seconds) {
  const std::string shift = std::to_string(from);
  return "aevalsrc='if(between(mod(t+" + shift +
         ",2),1,1.2),0.8*sin(2*PI*1000*t),0)':s=44100:d=" + std::to_string(seconds);
}

struct Clip {
  const char* name;
  std::vector<std::string> args;
};

/// The clips, made with the ffmpeg tool; the container comes with the file name.
std::vector<Clip> clips() {
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  return {
      // A phone clip whose frame rate drops from 30 to 15 when the light goes.
      {"variable frame rate",
       join({"-f", "lavfi", "-i", std::string(kFlashes) + ",select='lt(t,3)+not(mod(n,2))'", "-f",
             "lavfi", "-i", beeps(0, 6), "-fps_mode", "passthrough"},
            h264)},
      // Sound that starts 1 s after the picture, as in recordings from broadcasts.
      {"sound 1 s late",
       join({"-f", "lavfi", "-i", kFlashes, "-itsoffset", "1", "-f", "lavfi", "-i", beeps(1, 5)},
            h264)},
      // Sound that starts half a second before the picture.
      {"sound 0.5 s early", join({"-itsoffset", "0.5", "-f", "lavfi", "-i", kFlashes, "-f", "lavfi",
                                  "-i", beeps(-0.5, 6.5), "-fps_mode", "passthrough"},
                                 h264)},
      // Half a second of the sound missing before the second beep.
      {"a gap of 0.5 s in the sound", join({"-f", "lavfi", "-i", kFlashes, "-f", "lavfi", "-i",
                                            beeps(0, 6) + ",aselect='not(between(t,2.3,2.8))'"},
                                           h264)},
  };
}

struct Events {
  std::vector<double> flashes;  // seconds of the page flips that show a white screen
  std::vector<double> beeps;    // seconds of the first loud sample of each beep
};

/// Plays the movie to its end as the MSX would and notes when each flash appears on the
/// screen and each beep starts at the PCM port.
Events watch(const std::string& path) {
  Events events;
  MovieImage movie;
  std::string error;
  if (!loadMovieImage(path, movie, error)) {
    ADD_FAILURE() << error;
    return events;
  }
  auto player = std::make_unique<MoviePlayer>();
  MoviePlayer& p = *player;
  if (!openMoviePlayer(p, movie)) return events;
  p.pause_after_flip = true;
  constexpr int kLoud = 40;
  constexpr double kQuietBeforeABeep = 0.5;
  bool white = false;
  double last_loud = -1.0;
  while (!p.stopped) {
    playUntil(p, 2 * p.now + fieldHalfTStates(k60HzField));
    for (size_t i = 0; i < p.sample_times.size(); ++i) {
      if (std::abs(p.sample_values[i] - 0x80) < kLoud) continue;
      const double at = static_cast<double>(p.sample_times[i]) / kZ80ClockHz;
      if (at - last_loud > kQuietBeforeABeep) events.beeps.push_back(at);
      last_loud = at;
    }
    p.sample_times.clear();
    p.sample_values.clear();
    if (!p.flips.empty()) {
      // Screen 8, the picture at 64 x 48 in the middle: its middle pixel is 0xFF when white.
      const bool now_white = p.vdp.vram[shownPageBase(p.vdp) + 106 * kPageWidth + 128] > 0x80;
      if (now_white && !white)
        events.flashes.push_back(static_cast<double>(p.flips.back().time) / kZ80ClockHz);
      white = now_white;
      p.flips.clear();
    }
  }
  finishPlay(p);
  EXPECT_EQ(p.breaches.total, 0);
  return events;
}

/// Converts the clip into a 64 x 48 screen 8 movie with the options and checks that each
/// flash's first flip lies within 100 ms of its beep, before or after; the worst offset in
/// seconds.
double checkFlashesOnTheirBeeps(const Clip& clip, const std::string& folder,
                                const std::string& container,
                                const std::vector<std::string>& options) {
  const std::string input = folder + "/clip." + container;
  EXPECT_TRUE(makeVideoWithFfmpeg(clip.args, input));
  const std::string movie = folder + "/clip.qvn";
  std::vector<std::string> args = {input, "/out", movie, "/sc8", "/size", "64,48"};
  args.insert(args.end(), options.begin(), options.end());
  const ProgramResult run = runProgram(kQvnconvPath, args);
  EXPECT_EQ(run.status, 0) << run.out;
  const Events events = watch(movie);
  EXPECT_EQ(events.flashes.size(), static_cast<size_t>(kEvents));
  EXPECT_EQ(events.beeps.size(), static_cast<size_t>(kEvents));
  double worst = 0.0;
  for (size_t i = 0; i < std::min(events.flashes.size(), events.beeps.size()); ++i) {
    SCOPED_TRACE(i);
    const double off = events.flashes[i] - events.beeps[i];
    EXPECT_LT(std::fabs(off), kSyncLimitSeconds)
        << "flash at " << events.flashes[i] << " s, beep at " << events.beeps[i] << " s";
    worst = std::max(worst, std::fabs(off));
  }
  return worst;
}

TEST(ConverterSync, PictureAndSoundStayTogetherByTheirTimestamps) {
  const std::string folder = makeTestFolder("converter-sync");
  for (const Clip& clip : clips()) {
    for (const char* container : {"mp4", "mkv", "ts"}) {
      const std::string name = std::string(clip.name) + " in " + container;
      SCOPED_TRACE(name);
      RecordProperty(name, std::to_string(checkFlashesOnTheirBeeps(clip, folder, container, {})));
    }
  }
  std::filesystem::remove_all(folder);
}

// /hq and /blit show a picture only once it is whole, which for a new shot takes some video
// fields: the flash must still come within 100 ms of its beep.
TEST(ConverterSync, FlashesLandWithinATenthOfASecondOfTheirBeeps) {
  const std::string folder = makeTestFolder("converter-sync-hq");
  for (const char* mode : {"/hq", "/blit"}) {
    for (const Clip& clip : clips()) {
      const std::string name = std::string(clip.name) + " with " + mode;
      SCOPED_TRACE(name);
      RecordProperty(name, std::to_string(checkFlashesOnTheirBeeps(clip, folder, "mp4", {mode})));
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
