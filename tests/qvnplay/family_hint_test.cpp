// The hint for a movie made for the other family of machines: a movie that breaks the player's
// timing only, and plays without a breach at the other VDP wait, names /msx.
#include "qvnplay/family_hint.h"

#include <gtest/gtest.h>

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/player_contract.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kNoEngineHint[] =
    "result: BREACH\nhint: every breach is one of timing, and the movie plays without a breach "
    "on an MSX without an MSX-ENGINE: it was made for one (qvnconv /msx); judge it with /msx and "
    "the model, one of HB-F1XDJ, HB-F1XV, HC-95A, Expert-Turbo, C-BIOS\n";
const char kEngineHint[] =
    "result: BREACH\nhint: every breach is one of timing, and the movie plays without a breach "
    "on an MSX with an MSX-ENGINE: it was made for one (qvnconv without /msx); judge it without "
    "/msx, or with /msx and the model, one of FS-A1WSX, FS-A1ST, FS-A1GT, NIA-2001, FS-A1WX, "
    "FS-A1FX, PHC-35J, PHC-70FD, PHC-70FD2, AX370\n";

/// The first audio sample item of the stream (3E ss D3 A4) with its port made 0x80: a breach
/// of the ports that costs the same time.
Bytes withForbiddenPort(Bytes movie) {
  for (size_t i = kStreamOffset; i + 3 < movie.size(); ++i) {
    if (movie[i] == 0x3E && movie[i + 2] == 0xD3 && movie[i + 3] == kPcmPort) {
      movie[i + 3] = 0x80;
      break;
    }
  }
  return movie;
}

TEST(FamilyHint, NamesMsxForAMovieMadeForTheOtherFamily) {
  const std::string dir = makeTestFolder("family-hint");
  // Moving pictures, so that the VDP's writes carry the movie's time away from its field.
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1.5", "-f",
                                   "lavfi", "-i", "sine=f=440:d=1.5", "-c:v", "ffv1"},
                                  dir + "/v.mkv"));
  const MovieConversion no_engine =
      convertToMovie(kQvnconvPath, dir + "/v.mkv", {"/msx", "HB-F1XV"}, dir + "/XV.QVN");
  ASSERT_EQ(no_engine.result.status, 0) << no_engine.result.out << no_engine.result.err;
  const MovieConversion engine = convertToMovie(kQvnconvPath, dir + "/v.mkv", {}, dir + "/D.QVN");
  ASSERT_EQ(engine.result.status, 0) << engine.result.out << engine.result.err;
  writeFileBytes(dir + "/XV-port.QVN", withForbiddenPort(no_engine.movie));

  const struct Case {
    std::vector<std::string> args;
    int status;
    std::string hint;  // empty: no hint
  } kCases[] = {
      {{"XV.QVN"}, 1, kNoEngineHint},
      {{"XV.QVN", "/msx", "HB-F1XV"}, 0, ""},
      {{"D.QVN"}, 0, ""},
      {{"D.QVN", "/msx", "hb-f1xv"}, 1, kEngineHint},
      {{"D.QVN", "/msx", "FS-A1WSX"}, 0, ""},
      // A breach of another kind beside those of timing: the bytes are at fault.
      {{"XV-port.QVN"}, 1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramResult run = runProgram(kQvnplayPath, c.args, dir);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (c.hint.empty())
      EXPECT_EQ(run.out.find("hint:"), std::string::npos) << run.out;
    else
      EXPECT_NE(run.out.find(c.hint), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Flips in the middle of a field, with nothing but delays before them: they tear at either
// VDP wait, so no family plays the movie as it should and none is named.
TEST(FamilyHint, NoHintWhenTheOtherFamilyBreaksTheRulesToo) {
  SectorWriter w;
  addWait(w, 3 * k60HzField.t_states + k60HzField.t_states / 2);
  addItem(w, {0x3E, 0x3F, 0xD3, 0x9B});  // show page 1
  addWait(w, k60HzField.t_states);
  MovieImage movie;
  setMovieBytes(movie, makeMovieFile(endStream(w)));
  const auto played = playStream(endStream(w));
  ASSERT_EQ(breachCount(*played->player, BreachKind::FlipInPicture), 1);
  EXPECT_TRUE(breachesOnlyInTiming(played->player->breaches));
  EXPECT_FALSE(playsWithoutBreach(movie, 0, k60HzField));
  EXPECT_EQ(otherFamilyHint(movie, played->player->breaches, 1, k60HzField), "");
}

TEST(FamilyHint, TellsTimingBreachesFromTheOthers) {
  const struct Case {
    std::vector<BreachKind> kinds;
    bool only_timing;
  } kCases[] = {
      {{}, false},
      {{BreachKind::FlipInPicture}, true},
      {{BreachKind::FlipInPicture, BreachKind::UnfinishedCommand,
        BreachKind::CommandRegisterWhileBusy, BreachKind::VramWriteWhileBusy},
       true},
      {{BreachKind::FlipInPicture, BreachKind::ForbiddenPort}, false},
      {{BreachKind::ShownPageWrite}, false},
      {{BreachKind::NoFinalJump}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.kinds.size()));
    BreachLog log;
    for (BreachKind kind : c.kinds) noteBreach(log, kind, 0, 0, 0);
    EXPECT_EQ(breachesOnlyInTiming(log), c.only_timing);
  }
}

}  // namespace
