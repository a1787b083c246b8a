// Speed of the player: a 60-second movie run through the Z80 and the player's routines, on
// its own, with the preview (rendering every video field and encoding it), and judged
// against a 60-second source video with /compare (decoding, placing and judging every source
// frame), in seconds of wall time per 60 seconds of movie.
//
// The movie is made here, not by the converter, so that it is the same on every run: 30
// frames a second, each rewriting as much of the hidden page with OUTI as its time allows,
// with a sample every 228 T-states, sector tails, pacing, a page flip and the frame end.
// That is the densest code a movie holds, and so the slowest to play.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/play_job.h"

namespace {

constexpr int kMovieSeconds = 60;
constexpr double kFrameRate = 30.0;

struct MovieWriter {
  std::vector<uint8_t> bytes;
  int sector_pos = 0;
  int64_t now = 0;
  int64_t deadline = 0;
  uint8_t sample = 0x80;
};

void append(MovieWriter& w, std::initializer_list<uint8_t> item, int cost) {
  if (w.sector_pos + static_cast<int>(item.size()) > kSectorTailOffset) {
    const int fill = kSectorTailOffset - w.sector_pos;
    for (int i = 0; i < fill; ++i) w.bytes.push_back(0x00);  // NOP
    w.bytes.insert(w.bytes.end(), {0x00, 0xC3, 0x00, 0x94});  // NOP; JP 9400h
    w.now += 5 * fill + kPlainTailTStates;
    w.sector_pos = 0;
  }
  w.bytes.insert(w.bytes.end(), item);
  w.sector_pos += static_cast<int>(item.size());
  w.now += cost;
}

void item(MovieWriter& w, std::initializer_list<uint8_t> code, int cost) {
  if (w.now + 8 >= w.deadline) {
    w.sample = static_cast<uint8_t>(w.sample + 37);
    append(w, {0x3E, w.sample, 0xD3, 0xA4}, 20);  // LD A,s; OUT (A4h),A
    w.deadline += kSamplePeriodTStates;
  }
  append(w, code, cost);
}

void writeFrame(MovieWriter& w, int page, double target) {
  item(w, {0x3E, 0x00, 0xD3, 0x99}, 21);                                   // address bits 7-0
  item(w, {0x3E, 0x40, 0xD3, 0x99}, 21);                                   // bits 13-8, write
  item(w, {0x3E, static_cast<uint8_t>(page * 4), 0xD3, 0x99}, 21);         // register 14
  item(w, {0x3E, 0x8E, 0xD3, 0x99}, 21);
  for (uint8_t v = 0; static_cast<double>(w.now) < target - 400; ++v)
    item(w, {0xED, 0xA3, v}, 19);                                          // OUTI; data
  while (static_cast<double>(w.now) < target - 21) item(w, {0x00}, 5);     // NOP
  item(w, {0x3E, static_cast<uint8_t>(page * 32 + 31), 0xD3, 0x9B}, 21);   // page flip
  item(w, {0xC3, 0x00, 0x96}, kFrameEndTStates);                           // JP 9600h
}

std::vector<uint8_t> makeDenseMovie() {
  MovieWriter w;
  w.bytes.assign(kStreamOffset, 0);
  std::copy(std::begin(kScreen12Setup), std::end(kScreen12Setup),
            w.bytes.begin() + kSetupRoutineOffset);
  const int frames = static_cast<int>(kMovieSeconds * kFrameRate);
  const double fields_per_second = kZ80ClockHz / static_cast<double>(k60HzField.t_states);
  for (int j = 1; j < frames; ++j) {
    const double field = std::floor(j / kFrameRate * fields_per_second + 0.5);
    writeFrame(w, j % 2, static_cast<double>(field * k60HzField.t_states));
  }
  w.bytes.end()[-2] = 0x03;  // the last JP 9600h becomes JP 9003h
  w.bytes.end()[-1] = 0x90;
  return std::move(w.bytes);
}

const std::vector<uint8_t>& denseMovie() {
  static const std::vector<uint8_t> movie = makeDenseMovie();
  return movie;
}

/// A folder of this run's own in the temporary folder: runs at the same time on one machine
/// must not remove each other's files.
std::string scratchFolder(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

/// The dense movie as a file, for the benchmarks that run the whole program.
bool writeDenseMovie(const std::string& path) {
  const std::vector<uint8_t>& movie = denseMovie();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(movie.data(), 1, movie.size(), file) == movie.size();
  return std::fclose(file) == 0 && written;
}

void BM_PlaySixtySeconds(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = denseMovie();
  int64_t samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MovieImage movie;
    setMovieBytes(movie, bytes);
    state.ResumeTiming();
    auto player = std::make_unique<MoviePlayer>();
    openMoviePlayer(*player, movie);
    playToEnd(*player);
    finishPlay(*player);
    if (player->breaches.total != 0 || !player->ended) state.SkipWithError("movie breaks the contract");
    samples += player->sample_tally.figures.count;
  }
  state.counters["movie_bytes"] = static_cast<double>(bytes.size());
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaySixtySeconds)->Unit(benchmark::kMillisecond);

/// The whole program: play, render every field at 2 x 2 pixels per MSX pixel, encode the
/// preview (H.264 4:4:4 without loss, and ALAC). Argument 2 adds "/x2", which changes only
/// the preview's aspect mark: the pictures are the same size.
void BM_PlaySixtySecondsWithPreview(benchmark::State& state) {
  const std::string dir = scratchFolder("qvnplay-bench");
  const std::string movie_path = dir + "/DENSE.QVN";
  if (!writeDenseMovie(movie_path)) {
    state.SkipWithError("cannot write the movie file");
    return;
  }
  const std::wstring movie_wide(movie_path.begin(), movie_path.end());
  const std::wstring preview_wide = movie_wide + (state.range(0) == 2 ? L".x2.mp4" : L".mp4");
  std::vector<std::wstring> args = {L"qvnplay", movie_wide, L"/out", preview_wide};
  if (state.range(0) == 2) args.push_back(L"/x2");
  for (auto _ : state) {
    if (runPlayJob(args) != kPlayedClean) state.SkipWithError("play failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlaySixtySecondsWithPreview)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

/// The whole program judging the movie against 60 seconds of moving test pictures at 30
/// frames per second, 256 x 212 (the movie's own pictures do not matter for the time). The
/// source is made with the ffmpeg tool, lossless, so that decoding it costs little beside
/// the judgement.
void BM_PlaySixtySecondsWithCompare(benchmark::State& state) {
  const std::string dir = scratchFolder("qvnplay-bench-compare");
  const std::string movie_path = dir + "/DENSE.QVN";
  const std::string source_path = dir + "/source.mkv";
  if (!writeDenseMovie(movie_path)) {
    state.SkipWithError("cannot write the movie file");
    return;
  }
  const std::string make_source =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=256x212:r=30:d=" +
      std::to_string(kMovieSeconds) + " -c:v ffv1 " + source_path;
  if (std::system(make_source.c_str()) != 0) {
    state.SkipWithError("the ffmpeg tool could not make the source video");
    return;
  }
  const std::wstring movie_wide(movie_path.begin(), movie_path.end());
  const std::wstring source_wide(source_path.begin(), source_path.end());
  const std::vector<std::wstring> args = {L"qvnplay", movie_wide, L"/compare", source_wide};
  for (auto _ : state) {
    if (runPlayJob(args) != kPlayedClean) state.SkipWithError("play failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlaySixtySecondsWithCompare)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
