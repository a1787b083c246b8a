// command_bound_check: plays movies as qvnplay does, collects every block command that their
// streams start, and compares the time bound of each (vdp/block_command.h) with the longest
// time that the command engine model gives it (command_engine_model.h) at any start point
// in the field, with the Z80 idle or writing VRAM beside it as fast as a stream can on the
// movies' machine: OUTI every 19 T-states or OUT (C),E every 15 with an MSX-ENGINE (VDP wait
// 1), 18 and 14 without one (wait 0).
//
//   command_bound_check [--openmsx18] [--vdp-wait N] [--own-writes] movie...
//   command_bound_check [--openmsx18] [--vdp-wait N] --fit
//
// Prints a line for every shape of command found (kind, width x lines, how many, the bound,
// the model's longest time, their ratio, where it was), then the least ratio of all. The
// movies are played and bound for the VDP wait given (default 1, the MSX-ENGINE's; 0 for a
// movie made with /msx for a model without one). With --own-writes each command is also run
// in the model beside the VRAM writes that its stream makes after its command byte, at every
// start point, which mixes OUTI, OUT (C),E and the items between them as the steady writes
// do not (slower: minutes for the bench's movies). With --openmsx18 the model runs openMSX
// 18's steps instead of the 2026 measurements. --fit fits the bound's constants of HMMM and
// HMMV at that wait to the model over a set of shapes instead.
//
// Exit status: 0 when the bound covers every command, 1 when not, 255 for bad arguments or a
// file that is not a movie.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "command_engine_model.h"
#include "encoder/movie_format.h"
#include "qvnplay/machine/movie_image.h"
#include "qvnplay/machine/movie_player.h"
#include "setup/msx_models.h"

namespace {

constexpr int kBadInput = 255;
constexpr int kStartsPerLine = 8;
constexpr int kZ80Phases = 6;
constexpr size_t kRecordsKept = 4096;

using Shape = std::tuple<BlockCommandKind, int, int>;  // kind, width, lines

const char* kindName(BlockCommandKind kind) {
  switch (kind) {
    case BlockCommandKind::Hmmv: return "HMMV";
    case BlockCommandKind::Ymmm: return "YMMM";
    case BlockCommandKind::Hmmm: break;
  }
  return "HMMM";
}

// The Z80 idle (0), or writing VRAM as fast as the stream's items that write port 0x98 run
// one after another on a machine of that VDP wait: OUTI, and OUT (C),E.
std::vector<int> z80Periods(int vdp_wait) {
  return {0, itemTStates(itemForm(ItemKind::OutiData), vdp_wait),
          itemTStates(itemForm(ItemKind::WriteE), vdp_wait)};
}

std::string periodsText(const std::vector<int>& periods) {
  std::string text;
  for (const int period : periods) {
    if (period == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(period);
  }
  return text;
}

int64_t commandsRun(const MoviePlayer& p) {
  return std::accumulate(p.commands_run.begin(), p.commands_run.end(), int64_t{0});
}

// The model beside the stream's own writes: per shape, the longest time of any of its
// commands over start points across the field.
struct OwnWritesCheck {
  const EngineFigures& figures;
  const FieldSlots& slots;
  std::map<Shape, int64_t> longest;
};

// A command that the stream started: when its command byte's OUT ended, and the cycles after
// that at which the stream's VRAM writes came (each at the end of its instruction), kept
// until twice its bound has passed.
struct StartedCommand {
  Shape shape;
  int64_t end_of_start = 0;
  int64_t kept_until = 0;
  std::vector<int64_t> writes;
};

void runBesideOwnWrites(OwnWritesCheck& check, const StartedCommand& started) {
  const auto [kind, width, lines] = started.shape;
  const WorstCommandTime worst = worstCommandTimeBeside(
      check.slots, check.figures, kind, width, lines, started.writes, kStartsPerLine);
  int64_t& longest = check.longest[started.shape];
  longest = std::max(longest, worst.tstates);
}

// Every command that the movie's stream starts, by shape, with the bound of the first of
// each (the bound depends on the shape only); with own, each run beside its stream's writes.
bool collectCommands(const std::string& path, int vdp_wait, std::map<Shape, int64_t>& counts,
                     std::map<Shape, int64_t>& bounds, OwnWritesCheck* own) {
  MovieImage movie;
  std::string error;
  if (!loadMovieImage(path, movie, error)) {
    std::fprintf(stderr, "command_bound_check: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  MoviePlayer player;
  if (!openMoviePlayer(player, movie)) return false;
  player.vdp_wait = vdp_wait;
  int64_t seen = 0;
  int64_t vram_writes = 0;
  std::vector<StartedCommand> started;
  while (!player.stopped) {
    stepPlayer(player);
    // Only the commands are wanted here: the records of samples and flips are let go.
    if (player.sample_times.size() >= kRecordsKept) {
      player.sample_times.clear();
      player.sample_values.clear();
      player.flips.clear();
    }
    if (own != nullptr) {
      if (player.data_port_bytes != vram_writes) {
        vram_writes = player.data_port_bytes;
        for (StartedCommand& c : started)
          c.writes.push_back((player.now - c.end_of_start) * kModelCyclesPerTState);
      }
      while (!started.empty() && started.front().kept_until <= player.now) {
        runBesideOwnWrites(*own, started.front());
        started.erase(started.begin());
      }
    }
    if (commandsRun(player) == seen) continue;
    seen = commandsRun(player);
    BlockCommand command;
    if (readBlockCommand(commandRegisters(player.vdp), command) != CommandReading::Runnable)
      continue;
    const BitmapRect written = commandDestination(command);
    const Shape shape{command.kind, written.width, written.height};
    ++counts[shape];
    bounds[shape] = blockCommandTStates(command, player.vdp_wait);
    if (own != nullptr)
      started.push_back({shape, player.now, player.now + 2 * bounds[shape], {}});
  }
  for (const StartedCommand& c : started) runBesideOwnWrites(*own, c);
  return true;
}

// The shapes of the bound's fit: those that bench/command_timing.sh times in openMSX, and
// the tiles of "/blit" (32 x 32, the last row 32 x 20).
constexpr int kFitShapes[][2] = {{1, 1},   {4, 4},    {16, 16},   {32, 32}, {32, 20},
                                 {64, 16}, {16, 64}, {128, 32}, {256, 8}};
// The bound is at least this share of every time of the model plus kFitSlackTStates, as
// bench/command_timing.sh fits it to openMSX's measurements.
constexpr double kFitShare = 1.02;
constexpr double kFitSlackTStates = 32.0;

struct BoundFit {
  int64_t start = 0;
  int64_t line = 0;
  int64_t byte16 = 0;
  double excess = -1.0;
};

// The constants of T = start + lines * (line + width * byte16 / 16) that meet every need with
// the least relative excess over them, searched over line and byte16 (start follows).
void searchFit(const std::vector<std::array<int64_t, 3>>& needs, int64_t line_lo,
               int64_t line_hi, int64_t line_step, int64_t byte_lo, int64_t byte_hi,
               int64_t byte_step, BoundFit& best) {
  for (int64_t line = line_lo; line <= line_hi; line += line_step) {
    for (int64_t byte16 = byte_lo; byte16 <= byte_hi; byte16 += byte_step) {
      const auto body = [&](const std::array<int64_t, 3>& n) {
        return n[1] * line + (n[1] * n[0] * byte16 + 15) / 16;
      };
      int64_t start = 0;
      for (const auto& n : needs) start = std::max(start, n[2] - body(n));
      double excess = 0.0;
      for (const auto& n : needs)
        excess += static_cast<double>(start + body(n) - n[2]) / static_cast<double>(n[2]);
      if (best.excess < 0.0 || excess < best.excess) best = {start, line, byte16, excess};
    }
  }
}

// Fits the bound of each kind that "/blit" or another stream may start to the model.
int fitBounds(const EngineFigures& figures, const FieldSlots& slots,
              const std::vector<int>& z80_periods) {
  for (const BlockCommandKind kind : {BlockCommandKind::Hmmm, BlockCommandKind::Hmmv}) {
    std::vector<std::array<int64_t, 3>> needs;  // width, lines, least bound
    for (const auto& shape : kFitShapes) {
      const WorstCommandTime worst = worstCommandTime(
          slots, figures, kind, shape[0], shape[1], z80_periods, kStartsPerLine, kZ80Phases);
      const auto need = static_cast<int64_t>(
          std::ceil(kFitShare * static_cast<double>(worst.tstates) + kFitSlackTStates));
      needs.push_back({shape[0], shape[1], need});
      std::printf("%s %d x %d: model at most %lld (start in line %d, Z80 every %d T-states), "
                  "the bound at least %lld\n",
                  kindName(kind), shape[0], shape[1], static_cast<long long>(worst.tstates),
                  worst.start_line, worst.z80_period, static_cast<long long>(need));
    }
    BoundFit best;
    searchFit(needs, 0, 2000, 16, 0, 800, 8, best);
    const BoundFit coarse = best;
    searchFit(needs, std::max<int64_t>(0, coarse.line - 16), coarse.line + 16, 1,
              std::max<int64_t>(0, coarse.byte16 - 8), coarse.byte16 + 8, 1, best);
    std::printf("%s: start %lld, line %lld, byte %lld/16\n", kindName(kind),
                static_cast<long long>(best.start), static_cast<long long>(best.line),
                static_cast<long long>(best.byte16));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool openmsx18 = false;
  bool fit = false;
  bool own_writes = false;
  int vdp_wait = kDefaultVdpWait;
  std::vector<std::string> movies;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--openmsx18") {
      openmsx18 = true;
    } else if (arg == "--vdp-wait" && i + 1 < argc &&
               (std::string(argv[i + 1]) == "0" || std::string(argv[i + 1]) == "1")) {
      vdp_wait = std::stoi(argv[++i]);
    } else if (arg == "--own-writes") {
      own_writes = true;
    } else if (arg == "--fit") {
      fit = true;
    } else {
      movies.push_back(arg);
    }
  }
  if (movies.empty() && !fit) {
    std::fprintf(stderr,
                 "usage: command_bound_check [--openmsx18] [--vdp-wait 0|1] --fit | "
                 "[--own-writes] movie...\n");
    return kBadInput;
  }
  const std::vector<int> z80_periods = z80Periods(vdp_wait);
  if (fit) {
    const EngineFigures& figures = openmsx18 ? openMsx18Figures() : measured2026Figures();
    return fitBounds(figures, layFieldSlots(figures.slots_before_display), z80_periods);
  }
  const EngineFigures& figures = openmsx18 ? openMsx18Figures() : measured2026Figures();
  const FieldSlots slots = layFieldSlots(figures.slots_before_display);
  std::map<Shape, int64_t> counts;
  std::map<Shape, int64_t> bounds;
  OwnWritesCheck own{figures, slots, {}};
  for (const std::string& movie : movies)
    if (!collectCommands(movie, vdp_wait, counts, bounds, own_writes ? &own : nullptr))
      return kBadInput;
  std::printf("model: %s; VDP wait %d; starts: %d a line; the Z80 idle or writing every %s "
              "T-states (%d phases)\n",
              openmsx18 ? "openMSX 18's steps" : "the 2026 measurements", vdp_wait,
              kStartsPerLine, periodsText(z80_periods).c_str(), kZ80Phases);
  double least = 0.0;
  std::string least_shape = "none";
  double least_own = 0.0;
  int64_t total = 0;
  for (const auto& [shape, count] : counts) {
    const auto [kind, width, lines] = shape;
    const WorstCommandTime worst = worstCommandTime(slots, figures, kind, width, lines,
                                                    z80_periods, kStartsPerLine, kZ80Phases);
    const double ratio = static_cast<double>(bounds[shape]) / static_cast<double>(worst.tstates);
    const std::string name =
        std::string(kindName(kind)) + " " + std::to_string(width) + " x " + std::to_string(lines);
    std::printf("%s: %lld commands, bound %lld T-states, model at most %lld (start in line %d, "
                "Z80 every %d T-states), bound / model %.3f\n",
                name.c_str(), static_cast<long long>(count),
                static_cast<long long>(bounds[shape]), static_cast<long long>(worst.tstates),
                worst.start_line, worst.z80_period, ratio);
    if (own_writes) {
      const double own_ratio =
          static_cast<double>(bounds[shape]) / static_cast<double>(own.longest[shape]);
      std::printf("  beside the stream's own writes: at most %lld, bound / model %.3f\n",
                  static_cast<long long>(own.longest[shape]), own_ratio);
      if (total == 0 || own_ratio < least_own) least_own = own_ratio;
    }
    if (total == 0 || ratio < least) {
      least = ratio;
      least_shape = name;
    }
    total += count;
  }
  std::printf("commands: %lld in %zu movies; least bound / model: %.3f (%s)\n",
              static_cast<long long>(total), movies.size(), least, least_shape.c_str());
  if (own_writes)
    std::printf("least bound / model beside the stream's own writes: %.3f\n", least_own);
  return total > 0 && (least < 1.0 || (own_writes && least_own < 1.0)) ? 1 : 0;
}
