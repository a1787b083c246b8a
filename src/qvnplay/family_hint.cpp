/*
 * Decides whether a movie that broke timing rules was made for the other family of machines, and
 * words the advice. otherFamilyHint looks at the kinds in the log first, then replays the movie
 * from its start in a fresh player at the other family's VDP wait, and gives a hint when that play
 * ends without a breach. The replay reads through the caller's MovieImage, so it moves that
 * image's window and can set its read_failed.
 */
#include "qvnplay/family_hint.h"

#include <memory>

#include "platform/wide_text.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"
#include "setup/msx_models.h"

namespace {

constexpr BreachKind kTimingBreaches[] = {
    BreachKind::FlipInPicture,
    BreachKind::CommandRegisterWhileBusy,
    BreachKind::VramWriteWhileBusy,
    BreachKind::UnfinishedCommand,
};

bool isTimingBreach(int kind) {
  for (BreachKind timing : kTimingBreaches)
    if (static_cast<int>(timing) == kind) return true;
  return false;
}

}  // namespace

bool breachesOnlyInTiming(const BreachLog& log) {
  // Without this test an empty log would pass the loop below and count as one of timing breaches.
  if (log.total == 0) return false;
  // The counts also cover breaches beyond the kListedBreaches kept in full, so a late one of
  // another kind still rules the hint out.
  for (int kind = 0; kind < kBreachKinds; ++kind)
    if (log.per_kind[static_cast<size_t>(kind)] != 0 && !isTimingBreach(kind)) return false;
  return true;
}

bool playsWithoutBreach(MovieImage& movie, int vdp_wait, const VideoField& field) {
  // The player holds 192 KiB of VRAM and RAM: too much for the stack.
  auto player = std::make_unique<MoviePlayer>();
  if (!openMoviePlayer(*player, movie)) return false;
  player->vdp_wait = vdp_wait;
  player->field = field;
  while (!player->stopped && player->breaches.total == 0) {
    playUntil(*player, 2 * player->now + fieldHalfTStates(field));
    // Nothing is written: the records of each field are dropped as they come.
    player->sample_times.clear();
    player->sample_values.clear();
    player->flips.clear();
  }
  // Must come before the result is taken: it adds NoFinalJump when the stream stopped without
  // reaching the movie end.
  finishPlay(*player);
  return player->breaches.total == 0 && !movie.read_failed;
}

std::string otherFamilyHint(MovieImage& movie, const BreachLog& breaches, int played_wait,
                            const VideoField& field) {
  if (!breachesOnlyInTiming(breaches)) return "";
  const int other_wait = otherFamilyVdpWait(played_wait);
  if (!playsWithoutBreach(movie, other_wait, field)) return "";
  const std::string models =
      wideToUtf8(msxFamilyNames(other_wait, movie.mode == ScreenMode::Screen12));
  if (other_wait == kDefaultVdpWait)
    return "hint: every breach is one of timing, and the movie plays without a breach on an MSX "
           "with an MSX-ENGINE: it was made for one (qvnconv without /msx); judge it without "
           "/msx, or with /msx and the model, one of " +
           models + "\n";
  return "hint: every breach is one of timing, and the movie plays without a breach on an MSX "
         "without an MSX-ENGINE: it was made for one (qvnconv /msx); judge it with /msx and "
         "the model, one of " +
         models + "\n";
}
