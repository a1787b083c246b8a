// Damaged media through the whole converter: small videos of several containers and codecs,
// made here with ffmpeg, are truncated, have bits flipped, their headers overwritten, runs
// of bytes replaced or cut out, and are converted in every picture mode. Each run must end
// within its time with
//   - status 0 and a movie at the output path that qvnplay plays without a breach, or
//   - a non-zero status, a message, and at the output path what was there before (the file
//     planted there, or nothing), with no temporary file left beside it.
// Anything else is counted (a crash, a hang or a wrong outcome) and its input kept.
//
//   mutated_media_run <work folder> [--count N] [--seconds S] [--seed K] [--jobs J]
//                     [--timeout S] [--input FILE]...
// runs the qvnconv and qvnplay built beside it. Each --input adds a video of your own to
// the fixtures.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Every picture mode of the converter, one option set each.
const std::vector<std::vector<std::string>> kOptionSets = {
    {},
    {"/sc8"},
    {"/hq"},
    {"/hq", "/sc8"},
    {"/blit"},
    {"/blit", "/sc8"},
};

// Now and then one of these joins the mode's options, so that the paths they take meet
// damaged media too.
const std::vector<std::vector<std::string>> kExtraOptions = {
    {"/vol"}, {"/loud"}, {"/a"}, {"/start", "3"}, {"/ss", "0.5"}, {"/to", "1"}, {"/size", "50,40"},
    {"/vf", "yadif"}, {"/vf", "crop=iw-8:ih-8,hflip"},
};

struct FixtureKind {
  const char* name;
  std::vector<std::string> codec_args;
};

// A second and a half of a moving test picture with a tone, in the usual pairings.
const FixtureKind kFixtures[] = {
    {"h264-aac.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
    {"vp8-vorbis.mkv", {"-c:v", "libvpx", "-c:a", "libvorbis"}},
    {"vp9-opus.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus", "-ar", "48000"}},
    {"mpeg4-mp3.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
    {"mpeg2-mp2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}},
    {"mjpeg-pcm.mov", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a", "pcm_s16le"}},
    {"theora-vorbis.ogv", {"-c:v", "libtheora", "-c:a", "libvorbis"}},
    {"flv-mp3.flv", {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050"}},
    {"wmv2-wmav2.wmv", {"-c:v", "wmv2", "-c:a", "wmav2"}},
    // Less usual streams: 10-bit H.264 with 5.1 sound, B-frames, an odd picture size in a
    // lossless codec, 4:2:2 ProRes.
    {"h264-10bit-ac3-51.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-c:a", "ac3", "-ac", "6"}},
    {"h264-bframes-flac.mkv", {"-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p", "-c:a", "flac"}},
    {"ffv1-odd-pcm.mkv", {"-vf", "scale=81:61", "-c:v", "ffv1", "-c:a", "pcm_s16le"}},
    {"prores-pcm.mov", {"-c:v", "prores", "-c:a", "pcm_s16le"}},
};

const std::vector<std::string> kSourceArgs = {
    "-f", "lavfi", "-i", "testsrc2=size=80x60:rate=12:duration=1.5",
    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5",
};

/// A damaged header can give a frame rate so low that a few frames make a movie of hours,
/// gigabytes of code that the converter writes faithfully. The runs may write this much;
/// beyond it a write fails as on a full disk, which the converter must report like any other.
constexpr rlim_t kFileSizeLimitBytes = rlim_t{128} << 20;

/// What was at the output path before a run that plants a file there.
const std::string kPlantedMovie = "a movie that was here before the run\n";
const std::string kBanner = "Tavrin movie converter ver 0.1\n  https://qvnconv.example/\n";

struct Settings {
  std::string qvnconv = kQvnconvPath;
  std::string qvnplay = kQvnplayPath;
  std::string work;
  int64_t count = 0;
  double seconds = 0;
  uint64_t seed = 1;
  int jobs = 4;
  double timeout = 60;
  std::vector<std::string> inputs;
};

struct Fixture {
  std::string name;
  std::string extension;
  Bytes bytes;
};

struct Tally {
  std::mutex mutex;
  int64_t tried = 0;
  int64_t crashes = 0;
  int64_t hangs = 0;
  int64_t wrong = 0;
};



void writeText(const std::string& path, const std::string& text) {
  writeFileBytes(path, Bytes(text.begin(), text.end()));
}

// ---- Mutations ------------------------------------------------------------------------------

using Rng = std::mt19937_64;

size_t pick(Rng& rng, size_t below) {
  return below == 0 ? 0 : std::uniform_int_distribution<size_t>(0, below - 1)(rng);
}

/// Most containers say what they hold in their first kilobytes.
size_t somewhereOrNearTheStart(Rng& rng, size_t size) {
  return pick(rng, 3) == 0 ? pick(rng, std::min<size_t>(size, 2048)) : pick(rng, size);
}

void truncateBytes(Rng& rng, Bytes& b) { b.resize(somewhereOrNearTheStart(rng, b.size())); }

void flipBits(Rng& rng, Bytes& b) {
  const size_t flips = 1 + pick(rng, 32);
  for (size_t i = 0; i < flips && !b.empty(); ++i) b[pick(rng, b.size())] ^= 1u << pick(rng, 8);
}

void damageHeader(Rng& rng, Bytes& b) {
  const size_t reach = std::min<size_t>(b.size(), 4096);
  const size_t count = 1 + pick(rng, 16);
  static const uint8_t kFavourites[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  for (size_t i = 0; i < count && reach > 0; ++i) {
    const uint8_t value = pick(rng, 2) == 0 ? kFavourites[pick(rng, sizeof kFavourites)]
                                            : static_cast<uint8_t>(pick(rng, 256));
    b[pick(rng, reach)] = value;
  }
}

void overwriteRun(Rng& rng, Bytes& b) {
  const size_t length = 16 + pick(rng, 512);
  const size_t at = somewhereOrNearTheStart(rng, b.size());
  for (size_t i = at; i < std::min(b.size(), at + length); ++i) b[i] = static_cast<uint8_t>(pick(rng, 256));
}

void cutOrRepeatChunk(Rng& rng, Bytes& b) {
  if (b.empty()) return;
  const size_t at = pick(rng, b.size());
  const size_t length = std::min(b.size() - at, 1 + pick(rng, 4096));
  if (pick(rng, 2) == 0) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
  } else {
    const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(rng, b.size())), chunk.begin(), chunk.end());
  }
}

struct Mutation {
  const char* name;
  void (*apply)(Rng&, Bytes&);
};

const Mutation kMutations[] = {
    {"truncated", truncateBytes}, {"bits flipped", flipBits},
    {"header damaged", damageHeader}, {"run overwritten", overwriteRun},
    {"chunk cut or repeated", cutOrRepeatChunk},
};

// ---- One run --------------------------------------------------------------------------------

enum class Outcome { Fine, Crash, Hang, Wrong };

// A fault's report, not the warning of an allocation too large that the program may refuse.
bool sanitizerSpoke(const ProgramResult& r) {
  for (const char* sign : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "Sanitizer:DEADLYSIGNAL", "runtime error:"}) {
    if (r.err.find(sign) != std::string::npos) return true;
  }
  return false;
}

/// The sanitizers end a program with this status when they find a fault.
constexpr int kSanitizerExitStatus = 86;

Outcome judgeProgram(const ProgramResult& r, std::string& why) {
  if (r.timed_out) {
    why = "did not end in time";
    return Outcome::Hang;
  }
  if (r.signal != 0 || r.status == kSanitizerExitStatus || sanitizerSpoke(r)) {
    why = "crashed (signal " + std::to_string(r.signal) + ", status " + std::to_string(r.status) +
          ")\n" + r.err.substr(0, 4000);
    return Outcome::Crash;
  }
  return Outcome::Fine;
}

/// The files in the folder besides the input: the movie, or what was planted, and nothing else.
std::vector<std::string> leftovers(const std::string& folder, const std::string& input) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != input && name != "out.QVN") names.push_back(name);
  }
  return names;
}

Outcome judgeConversion(const Settings& s, const std::string& folder, const std::string& input,
                        bool planted, const ProgramResult& r, std::string& why) {
  const Outcome run = judgeProgram(r, why);
  if (run != Outcome::Fine) return run;
  const std::string out_path = folder + "/out.QVN";
  if (!leftovers(folder, input).empty()) {
    why = "left a file beside the output: " + leftovers(folder, input)[0];
    return Outcome::Wrong;
  }
  if (r.status != 0) {
    if (r.out.size() <= kBanner.size() && r.err.empty()) {
      why = "failed (status " + std::to_string(r.status) + ") without a message";
      return Outcome::Wrong;
    }
    const bool there = fs::exists(out_path);
    if (planted ? (!there || readFileBytes(out_path) != Bytes(kPlantedMovie.begin(), kPlantedMovie.end()))
                : there) {
      why = planted ? "a failed run changed the file at the output path"
                    : "a failed run left a movie file at the output path";
      return Outcome::Wrong;
    }
    return Outcome::Fine;
  }
  if (r.out.find("total frame:") == std::string::npos) {
    why = "status 0 without the statistics";
    return Outcome::Wrong;
  }
  const ProgramResult play = runProgramWithin(s.timeout, s.qvnplay, {"out.QVN"}, folder);
  const Outcome played = judgeProgram(play, why);
  if (played != Outcome::Fine) {
    why = "qvnplay " + why;
    return played;
  }
  if (play.status != 0) {
    why = "the movie does not play clean (qvnplay status " + std::to_string(play.status) + ")\n" +
          play.out.substr(0, 4000) + play.err.substr(0, 1000);
    return Outcome::Wrong;
  }
  return Outcome::Fine;
}

struct Trial {
  int64_t index;
  const Fixture* fixture;
  const Mutation* mutation;
  std::vector<std::string> options;
  bool planted;
  Bytes input;
};

/// Trial i depends only on the seed and i, whatever thread runs it.
Trial makeTrial(const Settings& s, const std::vector<Fixture>& fixtures, int64_t index) {
  Rng rng(s.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index));
  Trial t;
  t.index = index;
  t.fixture = &fixtures[pick(rng, fixtures.size())];
  t.mutation = &kMutations[pick(rng, std::size(kMutations))];
  t.options = kOptionSets[pick(rng, kOptionSets.size())];
  if (pick(rng, 4) == 0) {
    const std::vector<std::string>& extra = kExtraOptions[pick(rng, kExtraOptions.size())];
    t.options.insert(t.options.end(), extra.begin(), extra.end());
  }
  t.planted = pick(rng, 2) == 0;
  t.input = t.fixture->bytes;
  t.mutation->apply(rng, t.input);
  if (pick(rng, 4) == 0) t.mutation->apply(rng, t.input);  // now and then twice
  return t;
}

std::string describeTrial(const Trial& t) {
  std::string text = "trial " + std::to_string(t.index) + ": " + t.fixture->name + ", " +
                     t.mutation->name + ", options {";
  for (const std::string& o : t.options) text += " " + o;
  return text + " }" + (t.planted ? ", a file at the output path" : "");
}

Outcome runTrial(const Settings& s, const Trial& t, const std::string& folder, std::string& why) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string input = "in" + t.fixture->extension;
  writeFileBytes(folder + "/" + input, t.input);
  if (t.planted) writeText(folder + "/out.QVN", kPlantedMovie);
  std::vector<std::string> args = {input, "/out", "out.QVN"};
  args.insert(args.end(), t.options.begin(), t.options.end());
  const ProgramResult r = runProgramWithin(s.timeout, s.qvnconv, args, folder);
  return judgeConversion(s, folder, input, t.planted, r, why);
}

void keepFailure(const Settings& s, const Trial& t, Outcome outcome, const std::string& why,
                 Tally& tally) {
  const char* kind = outcome == Outcome::Crash ? "crash" : outcome == Outcome::Hang ? "hang" : "wrong";
  const std::string kept = s.work + "/failures/" + std::to_string(t.index) + "-" + kind + t.fixture->extension;
  writeFileBytes(kept, t.input);
  std::lock_guard<std::mutex> lock(tally.mutex);
  std::printf("%s: %s\n  input kept as %s\n  %s\n", kind, describeTrial(t).c_str(), kept.c_str(),
              why.c_str());
  std::fflush(stdout);
}

void countOutcome(Tally& tally, Outcome outcome) {
  std::lock_guard<std::mutex> lock(tally.mutex);
  ++tally.tried;
  if (outcome == Outcome::Crash) ++tally.crashes;
  if (outcome == Outcome::Hang) ++tally.hangs;
  if (outcome == Outcome::Wrong) ++tally.wrong;
}

// ---- The campaign ---------------------------------------------------------------------------

bool makeFixtures(const Settings& s, std::vector<Fixture>& fixtures) {
  const std::string folder = s.work + "/fixtures";
  fs::create_directories(folder);
  for (const FixtureKind& kind : kFixtures) {
    const std::string path = folder + "/" + kind.name;
    std::vector<std::string> args = kSourceArgs;
    args.insert(args.end(), kind.codec_args.begin(), kind.codec_args.end());
    if (!fs::exists(path) && !makeVideoWithFfmpeg(args, path)) {
      std::printf("cannot make the fixture %s with ffmpeg\n", kind.name);
      return false;
    }
    fixtures.push_back({kind.name, fs::path(kind.name).extension().string(), readFileBytes(path)});
  }
  for (const std::string& input : s.inputs) {
    Bytes bytes = readFileBytes(input);
    if (bytes.empty()) {
      std::printf("cannot read the input %s\n", input.c_str());
      return false;
    }
    const fs::path path(input);
    fixtures.push_back({path.filename().string(), path.extension().string(), std::move(bytes)});
  }
  return true;
}

bool parseSettings(int argc, char** argv, Settings& s) {
  if (argc < 2) return false;
  s.work = fs::absolute(argv[1]).string();
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--count") s.count = std::atoll(value);
    else if (option == "--seconds") s.seconds = std::atof(value);
    else if (option == "--seed") s.seed = std::strtoull(value, nullptr, 10);
    else if (option == "--jobs") s.jobs = std::max(1, std::atoi(value));
    else if (option == "--timeout") s.timeout = std::atof(value);
    else if (option == "--input") s.inputs.push_back(value);
    else return false;
  }
  return s.count > 0 || s.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parseSettings(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: %s <work folder> [--count N] [--seconds S] "
                 "[--seed K] [--jobs J] [--timeout S] [--input FILE]...\n",
                 argv[0]);
    return 2;
  }
  // The programs run as they would without the sanitizers, where an allocation too large
  // fails and the program reports it; a fault the sanitizers find ends them with a status
  // of their own.
  setenv("ASAN_OPTIONS", "exitcode=86:allocator_may_return_null=1:detect_leaks=1", 1);
  setenv("UBSAN_OPTIONS", "exitcode=86:print_stacktrace=1:halt_on_error=1", 1);
  fs::create_directories(s.work + "/failures");
  std::vector<Fixture> fixtures;
  if (!makeFixtures(s, fixtures)) return 2;
  // The programs inherit the limit (the fixtures are made before, ffmpeg without it).
  rlimit file_size{};
  getrlimit(RLIMIT_FSIZE, &file_size);
  if (file_size.rlim_max == RLIM_INFINITY || file_size.rlim_max > kFileSizeLimitBytes)
    file_size.rlim_cur = kFileSizeLimitBytes;
  setrlimit(RLIMIT_FSIZE, &file_size);

  Tally tally;
  std::atomic<int64_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  auto more = [&s, &start](int64_t index) {
    if (s.count > 0 && index >= s.count) return false;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return s.seconds <= 0 || spent.count() < s.seconds;
  };
  std::vector<std::thread> workers;
  for (int job = 0; job < s.jobs; ++job) {
    workers.emplace_back([&, job] {
      const std::string folder = s.work + "/job" + std::to_string(job);
      for (int64_t index = next++; more(index); index = next++) {
        const Trial trial = makeTrial(s, fixtures, index);
        std::string why;
        const Outcome outcome = runTrial(s, trial, folder, why);
        countOutcome(tally, outcome);
        if (outcome != Outcome::Fine) keepFailure(s, trial, outcome, why, tally);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("mutated media: inputs tried %lld, crashes %lld, hangs %lld, wrong outcomes %lld\n",
              static_cast<long long>(tally.tried), static_cast<long long>(tally.crashes),
              static_cast<long long>(tally.hangs), static_cast<long long>(tally.wrong));
  return tally.crashes + tally.hangs + tally.wrong == 0 ? 0 : 1;
}
