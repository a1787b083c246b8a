#include "qvnplay/output/play_report.h"

#include <algorithm>
#include <numeric>

#include "platform/wide_text.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/output/report_text.h"

namespace {

// int64_t is long on some platforms and long long on others, while %lld takes exactly long long;
// without the cast the format and its argument could disagree.
long long ll(int64_t value) { return static_cast<long long>(value); }

double seconds(int64_t tstates) { return static_cast<double>(tstates) / kZ80ClockHz; }

const char* modeName(const MovieImage& movie) {
  return movie.mode == ScreenMode::Screen12 ? "screen 12" : "screen 8";
}

/// The header's comment as text: decoded from code page 932, with control characters (a line
/// end would break the report's lines) shown as U+FFFD.
std::string commentText(const std::string& cp932) {
  std::wstring text = cp932ToWide(cp932);
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7F) c = kReplacementCharacter;
  return wideToUtf8(text);
}

void appendMovieLines(std::string& text, const MoviePlayer& p, const std::string& movie_name) {
  const MovieImage& movie = *p.movie;
  const int64_t stream_bytes = movie.size - kStreamOffset;
  appendFormat(text, "movie: %s\n", movie_name.c_str());
  appendFormat(text, "comment: %s\n", commentText(movie.comment).c_str());
  appendFormat(text, "mode: %s\n", modeName(movie));
  appendFormat(text, "stream: %lld bytes in %lld sectors\n", ll(stream_bytes),
               ll((stream_bytes + kSectorBytes - 1) / kSectorBytes));
  if (p.ended)
    appendFormat(text, "end: JP 0x9003 at T-state %lld (%.3f s)\n", ll(p.end_time),
                 seconds(p.end_time));
  else
    appendFormat(text, "end: stopped at file offset %lld, T-state %lld (%.3f s)\n",
                 ll(p.read_pos), ll(p.now), seconds(p.now));
}

/// Whether the stream turns the sprites off itself, or plays with them as the player leaves
/// them.
void appendSpritesLine(std::string& text, const MoviePlayer& p) {
  const SpritesOff& off = p.sprites_off;
  if (off.time < 0) {
    appendFormat(text, "sprites: as the player leaves them (the stream does not turn them off)\n");
    return;
  }
  std::string before = "before its first VRAM write";
  if (off.vram_bytes_before > 0) {
    before.clear();
    appendFormat(before, "after %lld VRAM bytes written", ll(off.vram_bytes_before));
  }
  appendFormat(text,
               "sprites: turned off by the stream (register 8 = 0x%02X by the OUT at file "
               "offset %lld, T-state %lld), %s\n",
               off.value, ll(off.offset), ll(off.time), before.c_str());
  if (off.on_again_time >= 0)
    appendFormat(text, "sprites: turned on again by the stream at T-state %lld\n",
                 ll(off.on_again_time));
}

void appendFlipSummary(std::string& text, const MoviePlayer& p, int64_t fields) {
  appendFormat(text, "frames shown: %lld (the first picture and %lld page flips)\n",
               ll(p.flip_count + 1), ll(p.flip_count));
  appendFormat(text, "video fields: %lld\n", ll(fields));
  const int64_t max_late = p.latest_flip_half;
  appendFormat(text,
               "page flips: due at the start of the video field they land in; latest %.1f "
               "T-states after it\n",
               max_late / 2.0);
  if (p.flip_count == 0) return;
  // The stream's fields are the VDP's, begun at the retrace below the picture: the lateness
  // says in which of the VDP's lines each flip lands.
  appendFormat(text,
               "page flips land in lines %d to %d of the VDP's field, %.1f to %.1f T-states "
               "after its retrace (the picture is lines 0 to %d)\n",
               lineInField(p.earliest_flip_half, p.field), lineInField(p.latest_flip_half, p.field),
               p.earliest_flip_half / 2.0, max_late / 2.0, kPictureLines - 1);
}

/// Only a movie whose stream drives the command engine has the line, so that the report of
/// every other movie stays as it was.
void appendCommandLine(std::string& text, const MoviePlayer& p) {
  const auto& run = p.commands_run;
  if (std::accumulate(run.begin(), run.end(), int64_t{0}) == 0) return;
  appendFormat(text, "block commands run: %lld HMMM, %lld HMMV, %lld YMMM\n",
               ll(run[static_cast<int>(BlockCommandKind::Hmmm)]),
               ll(run[static_cast<int>(BlockCommandKind::Hmmv)]),
               ll(run[static_cast<int>(BlockCommandKind::Ymmm)]));
  // What the engine carried of the picture beside the Z80, and for how long it was busy by
  // the bound the stream keeps to.
  const double played = static_cast<double>(std::max<int64_t>(p.now, 1));
  appendFormat(text,
               "VRAM bytes written: %lld by the Z80, %lld by block commands, which ran %.1f %% "
               "of the time by their bound\n",
               ll(p.data_port_bytes), ll(p.command_bytes),
               100.0 * static_cast<double>(p.command_tstates) / played);
}

void appendSampleLines(std::string& text, const MoviePlayer& p) {
  const SampleTiming timing = sampleTiming(p.sample_tally);
  appendFormat(text, "samples played: %lld\n", ll(timing.count));
  // A sign other than zero makes the printed median a bound instead of an exact figure: -1 reads
  // "or less", 1 reads "or more".
  const char* median_bound = timing.median_beyond < 0 ? " or less"
                             : timing.median_beyond > 0 ? " or more"
                                                        : "";
  appendFormat(text,
               "sample lateness against 228 x n (T-states, from the start of the OUT to port "
               "0xA4): min %lld (sample %lld), median %lld%s, max %lld (sample %lld)\n",
               ll(timing.min_lateness), ll(timing.earliest_sample), ll(timing.median_lateness),
               median_bound, ll(timing.max_lateness), ll(timing.latest_sample));
  appendFormat(text, "longest gap between two samples: %lld T-states (after sample %lld)\n",
               ll(timing.longest_gap), ll(timing.longest_gap_after));
}

void appendBreachLines(std::string& text, const BreachLog& log) {
  appendFormat(text, "breaches: %lld\n", ll(log.total));
  for (int i = 0; i < log.listed_count; ++i)
    appendFormat(text, "  %s\n", describeBreach(log.listed[i]).c_str());
  // The total goes on counting past the breaches that are listed: with 120 in total and 100
  // listed, this line says 20 more.
  if (log.total > log.listed_count)
    appendFormat(text, "  ... and %lld more\n", ll(log.total - log.listed_count));
}

}  // namespace

// Runs the times through a tally of its own, so the figures come from the same sampleTiming as the
// report's.
SampleTiming measureSampleTiming(const std::vector<int64_t>& sample_times) {
  SampleTally tally;
  for (int64_t time : sample_times) tallySample(tally, time);
  return sampleTiming(tally);
}

const char kFlipListHeading[] = "page flips:\n";

std::string describeFlip(int64_t frame, const PageFlip& flip, const VideoField& field) {
  const FlipTiming timing = measureFlip(flip, field);
  std::string text;
  appendFormat(text,
               "  frame %lld: value 0x%02X at T-state %lld, field %lld due %.1f, late %.1f, "
               "line %d\n",
               ll(frame), flip.value, ll(flip.time), ll(timing.field), timing.due_half / 2.0,
               timing.late_half / 2.0, timing.line);
  return text;
}

std::string buildPlayReport(const MoviePlayer& player, const std::string& movie_name,
                            int64_t fields_shown, const std::string& machine) {
  std::string text;
  appendMovieLines(text, player, movie_name);
  if (!machine.empty()) appendFormat(text, "msx: %s\n", machine.c_str());
  // Only a play on another field than the movies' default has the line, so that the report
  // of every other play stays as it was.
  if (player.field != k60HzField)
    appendFormat(text, "video field: %d Hz, %d lines, %lld T-states\n", player.field.rate_hz,
                 player.field.lines, ll(player.field.t_states));
  appendSpritesLine(text, player);
  appendFlipSummary(text, player, fields_shown);
  appendCommandLine(text, player);
  appendSampleLines(text, player);
  appendBreachLines(text, player.breaches);
  appendFormat(text, "result: %s\n", player.breaches.total == 0 ? "no breach" : "BREACH");
  return text;
}
