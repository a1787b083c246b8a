#include "qvnplay/output/play_report.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/player_contract.h"

namespace {

TEST(PlayReport, SampleLatenessIsMeasuredAgainstTheGridOf228) {
  // Due at 0, 228, 456, 684, 912: sent 8 late, 10 early, on time, 30 late, 2 late.
  const SampleTiming t = measureSampleTiming({8, 218, 456, 714, 914});
  EXPECT_EQ(t.count, 5);
  EXPECT_EQ(t.min_lateness, -10);
  EXPECT_EQ(t.earliest_sample, 1);
  // Sorted, the latenesses are -10, 0, 2, 8 and 30, with 2 in the middle.
  EXPECT_EQ(t.median_lateness, 2);
  EXPECT_EQ(t.max_lateness, 30);
  EXPECT_EQ(t.latest_sample, 3);
  // The gaps are 210, 238, 258 and 200 T-states.
  EXPECT_EQ(t.longest_gap, 714 - 456);
  EXPECT_EQ(t.longest_gap_after, 2);
  EXPECT_EQ(measureSampleTiming({}).count, 0);
}

TEST(PlayReport, FlipIsDueAtTheStartOfItsField) {
  // The stream starts at the retrace, line 212; a field is 262 lines of 228 T-states.
  struct Case {
    int64_t time;
    int64_t field;
    int64_t late_half;
    int line;
  } const kCases[] = {
      {0, 0, 0, 212},
      {227, 0, 454, 212},
      {228, 0, 456, 213},
      {49 * 228 + 227, 0, 2 * (49 * 228 + 227), 261},  // the last line of the blanking
      {50 * 228, 0, 2 * 50 * 228, 0},                  // the picture's first line
      {59735, 0, 119470, 211},  // a T-state before field 1 starts: the picture's last line
      {59736, 1, 0, 212},       // field 1 starts at 262 lines of 228 T-states
      {119472, 2, 0, 212},
      {119481, 2, 18, 212},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.time);
    const FlipTiming t = measureFlip(PageFlip{c.time, 0, 0x3F, 0x1F}, k60HzField);
    EXPECT_EQ(t.field, c.field);
    EXPECT_EQ(t.late_half, c.late_half);
    EXPECT_EQ(t.line, c.line);
    EXPECT_EQ(lineInPicture(t.line), c.line < 212);
  }
}

TEST(PlayReport, FlipIsDueAtTheStartOfItsFieldAt50Hz) {
  // At 50 Hz a field is 313 lines: the blanking below and above the picture is 101 lines.
  struct Case {
    int64_t time;
    int64_t field;
    int line;
  } const kCases[] = {
      {0, 0, 212},
      {49 * 228 + 227, 0, 261},
      {50 * 228, 0, 262},         // at 60 Hz the picture's first line
      {100 * 228 + 227, 0, 312},  // the last line of the blanking
      {101 * 228, 0, 0},          // the picture's first line
      {71363, 0, 211},
      {71364, 1, 212},  // field 1 starts at 313 lines of 228 T-states
      {59736, 0, 212 + 262 - 313},  // where a 60 Hz movie's second field starts
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.time);
    const FlipTiming t = measureFlip(PageFlip{c.time, 0, 0x3F, 0x1F}, k50HzField);
    EXPECT_EQ(t.field, c.field);
    EXPECT_EQ(t.late_half, 2 * (c.time - c.field * 71364));
    EXPECT_EQ(t.line, c.line);
    const std::string line = describeFlip(1, PageFlip{c.time, 0, 0x3F, 0x1F}, k50HzField);
    EXPECT_NE(line.find(", field " + std::to_string(c.field) + " due " +
                        std::to_string(c.field * 71364) + ".0, late " +
                        std::to_string(c.time - c.field * 71364) + ".0, line " +
                        std::to_string(c.line) + "\n"),
              std::string::npos)
        << line;
  }
}

// Only a play on the 50 Hz field names its field: the report of a 60 Hz play is as it was.
TEST(PlayReport, NamesTheFieldOfA50HzPlay) {
  const auto played = playMovieFile(makeMovieFile({0xC3, 0x03, 0x90}));
  EXPECT_EQ(buildPlayReport(*played->player, "m.qvn", 1).find("video field:"), std::string::npos);
  played->player->field = k50HzField;
  const std::string report = buildPlayReport(*played->player, "m.qvn", 1, "C-BIOS");
  EXPECT_NE(report.find("msx: C-BIOS\nvideo field: 50 Hz, 313 lines, 71364 T-states\n"
                        "sprites: "),
            std::string::npos)
      << report;
}

// The header holds its comment in code page 932; the report shows it as text.
TEST(PlayReport, CommentIsShownAsText) {
  const struct Case {
    std::string stored;
    const char* line;
  } kCases[] = {
      {"", "comment: \n"},
      {"qvnconv demo clip", "comment: qvnconv demo clip\n"},
      {"MSX\x82\xC5\x8C\xA9\x82\xE9\x93\xAE\x89\xE6 \x87\x40 \xB1", "comment: MSXで見る動画 ① ｱ\n"},
      {"a\x80z", "comment: a\uFFFDz\n"},         // a byte that starts no character
      {"two\nlines\x1B[2J", "comment: two\uFFFDlines\uFFFD[2J\n"},  // control characters
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<uint8_t> file = makeMovieFile({0xC3, 0x03, 0x90});
    std::copy(c.stored.begin(), c.stored.end(), file.begin() + kCommentOffset);
    const auto played = playMovieFile(file);
    const std::string report = buildPlayReport(*played->player, "m.qvn", 1);
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
}

TEST(PlayReport, ReportNamesTheCountsAndEveryBreach) {
  const std::vector<uint8_t> stream = {
      0x3E, 0x80, 0xD3, 0xA4,  // LD A,80h; OUT (A4h),A   sample
      0x3E, 0x3F, 0xD3, 0x9B,  // LD A,3Fh; OUT (9Bh),A   show page 1
      0x3E, 0x00, 0xD3, 0x81,  // LD A,00h; OUT (81h),A   a port the stream may not use
      0xC3, 0x03, 0x90,        // JP 9003h
  };
  const auto played = playStream(stream);
  const MoviePlayer& p = *played->player;
  ASSERT_EQ(p.flips.size(), 1u);
  const std::string report =
      buildPlayReport(p, "m.qvn", 1) + describeFlip(1, p.flips[0], k60HzField);
  EXPECT_EQ(report.find("block commands"), std::string::npos) << report;
  for (const char* line : {
           "movie: m.qvn\n",
           "mode: screen 12\n",
           "stream: 15 bytes in 1 sectors\n",
           "end: JP 0x9003 at T-state 61 (0.000 s)\n",  // 20 + 21 + 20
           "frames shown: 2 (the first picture and 1 page flips)\n",
           "samples played: 1\n",
           "min 8 (sample 0), median 8, max 8 (sample 0)\n",
           "breaches: 1\n  write to port 0x81 at offset 54794 (T 49)\n",
           "result: BREACH\n",
           "page flips land in lines 212 to 212 of the VDP's field, 41.0 to 41.0 T-states after "
           "its retrace (the picture is lines 0 to 211)\n",
           "  frame 1: value 0x3F at T-state 41, field 0 due 0.0, late 41.0, line 212\n",
       }) {
    SCOPED_TRACE(line);
    EXPECT_NE(report.find(line), std::string::npos) << report;
  }
}

// The report says whether the stream turns the sprites off itself, where, and whether it had
// written VRAM before.
TEST(PlayReport, SpritesLineTellsWhetherTheStreamTurnsThemOff) {
  SectorWriter none;
  SectorWriter first;
  addSpritesOff(first);
  // The address (four control writes) and an OUTI come first: 103 T-states, 19 bytes.
  SectorWriter late;
  addWriteAddress(late, kPage1Base);
  addItem(late, {0xED, 0xA3, 0x55});  // OUTI with its byte
  addSpritesOff(late);
  SectorWriter on_again;
  addSpritesOff(on_again);
  addRegisterWrite(on_again, 8, 0x08);
  // The second OUT of the pair writes the register: 8 + 21 T-states in, 6 bytes in.
  const std::string off_first =
      "sprites: turned off by the stream (register 8 = 0x0A by the OUT at file offset 54790, "
      "T-state 29), before its first VRAM write\n";
  const struct Case {
    const char* name;
    const SectorWriter& writer;
    std::string lines;
  } kCases[] = {
      {"none", none, "sprites: as the player leaves them (the stream does not turn them off)\n"},
      {"first", first, off_first + "frames shown"},
      {"after a VRAM byte", late,
       "sprites: turned off by the stream (register 8 = 0x0A by the OUT at file offset 54809, "
       "T-state 132), after 1 VRAM bytes written\n"},
      {"on again", on_again, off_first + "sprites: turned on again by the stream at T-state 71\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto played = playStream(endStream(c.writer));
    const std::string report = buildPlayReport(*played->player, "m.qvn", 1);
    EXPECT_NE(report.find("mode: screen 12\n"), std::string::npos) << report;
    EXPECT_NE(report.find(c.lines), std::string::npos) << report;
  }
}

TEST(PlayReport, CommandsRunAreCountedPerKind) {
  BlockCommand fill;
  fill.kind = BlockCommandKind::Hmmv;
  fill.dy = kPage1FirstLine;
  fill.nx = 16;
  SectorWriter w;
  addSpritesOff(w);
  for (int i = 0; i < 2; ++i) {
    addBlockCommand(w, commandRegisterValues(fill));
    addWait(w, playedCommandTStates(fill));
  }
  const auto played = playStream(endStream(w));
  const std::string report = buildPlayReport(*played->player, "m.qvn", 1);
  // The two fills wrote 16 bytes each, and the engine ran for their bounds.
  const std::string lines =
      "\nblock commands run: 0 HMMM, 2 HMMV, 0 YMMM\n"
      "VRAM bytes written: 0 by the Z80, 32 by block commands, which ran ";
  const size_t at = report.find(lines);
  ASSERT_NE(at, std::string::npos) << report;
  const double busy = std::strtod(report.c_str() + at + lines.size(), nullptr);
  EXPECT_NEAR(busy,
              100.0 * 2.0 * static_cast<double>(playedCommandTStates(fill)) /
                  static_cast<double>(played->player->now),
              0.05)
      << report;
  EXPECT_NE(report.find(" % of the time by their bound\nsamples played: 0\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("result: no breach\n"), std::string::npos) << report;
}

}  // namespace
