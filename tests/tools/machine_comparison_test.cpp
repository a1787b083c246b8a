#include "machine_comparison.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"

namespace {

/// Two frames: a byte written into page 1 and page 1 shown, then page 0 shown again, with
/// samples inline and in a sector tail, a delay, and a sector of each tail kind.
std::vector<uint8_t> twoFrameMovie() {
  SectorWriter w;
  addItem(w, {0x3E, 0x80, 0xD3, 0xA4});  // LD A,80h; OUT (A4h),A   sample
  addItem(w, {0x3E, 0x04, 0xD3, 0x99});  // LD A,04h; OUT (99h),A
  addItem(w, {0x3E, 0x8E, 0xD3, 0x99});  // register 14 = 4: page 1
  addItem(w, {0x3E, 0x2C, 0xD3, 0x99});  // address bits 7-0
  addItem(w, {0x3E, 0x41, 0xD3, 0x99});  // bits 13-8, write: 1012Ch
  addItem(w, {0x1E, 0x55});              // LD E,55h
  addItem(w, {0xED, 0x59});              // OUT (C),E
  addItem(w, {0xCD, 0x80, 0x95});        // CALL 9580h                delay
  closeSector(w, {0xC3, 0x00, 0x95, 0x81});  // JP 9500h; sample 81h
  addItem(w, {0x3E, 0x3F, 0xD3, 0x9B});  // LD A,3Fh; OUT (9Bh),A   page 1 shown
  addItem(w, {0xC3, 0x00, 0x96});        // JP 9600h                  frame end
  addItem(w, {0x3E, 0x82, 0xD3, 0xA4});  // sample
  closeSector(w, {0x00, 0xC3, 0x00, 0x94});  // NOP; JP 9400h
  addItem(w, {0x3E, 0x1F, 0xD3, 0x9B});  // page 0 shown
  return makeMovieFile(endStream(w));
}

/// The clock of the harness's log against qvnplay's, as measured: samples at the clocks' own
/// offset, flips 12 T-states before qvnplay's, the end one JP after.
constexpr int64_t kSampleOffset = 7;
/// The VDP wait that the contract charges, the machine the log comes from.
constexpr int kContractVdpWait = 1;

/// The VDP's own fields in the log: 262 lines of 228 T-states, the stream starting in field
/// 10 as the player starts it, 20 T-states after the retrace began at openMSX's line 244
/// (the picture's line 212), so that the second flip lands in the next field. At 50 Hz the
/// fields are 313 lines and the retrace begins at openMSX's line 271.
constexpr int64_t kStartInVdpField = 244 * kLineTStates + 20;
constexpr int64_t kStartIn50HzVdpField = 271 * kLineTStates + 20;

/// S#2 as the VDP has it: VR set in the lines below the picture.
int status2AtCycle(int64_t cycle, const VideoField& field) {
  const int first_picture_line = field == k50HzField ? 59 : 32;
  const int64_t y = (cycle / kLineVdpCycles - first_picture_line + field.lines) % field.lines;
  return y >= kPictureLines ? kStatus2VerticalRetrace : 0;
}

LoggedField vdpFieldAt(int64_t time, int64_t start_in_field = kStartInVdpField,
                       const VideoField& field = k60HzField) {
  const int64_t since_field = start_in_field + time;
  const int64_t cycle = since_field % field.t_states * kVdpCyclesPerTState;
  return {time, 10 + since_field / field.t_states, cycle, status2AtCycle(cycle, field)};
}

struct LoggedRun {
  OpenMsxLog log;
  std::vector<uint8_t> pictures;
};

/// What the harness would log of the movie on a machine that qvnplay models exactly, whose
/// VDP runs at the rate of field.
LoggedRun logAsOpenMsx(const std::vector<uint8_t>& file, const VideoField& field = k60HzField) {
  const int64_t start_in_field =
      field == k50HzField ? kStartIn50HzVdpField : kStartInVdpField;
  LoggedRun run;
  MovieImage movie;
  setMovieBytes(movie, file);
  auto player = std::make_unique<MoviePlayer>();
  EXPECT_TRUE(openMoviePlayer(*player, movie));
  const uint8_t* vram = player->vdp.vram.data();
  run.pictures.assign(vram, vram + kPictureBytes);
  run.pictures.insert(run.pictures.end(), vram + kPage1Base, vram + kPage1Base + kPictureBytes);
  run.log.fields.push_back(vdpFieldAt(0, start_in_field, field));
  const int register_9 = field == k50HzField ? 0x82 : 0x80;
  run.log.registers = {{0, 0x0E}, {1, 0x40}, {2, 0x1F}, {8, 0x0A}, {9, register_9}, {17, 0x82},
                       {25, 0x08}};
  player->pause_after_flip = true;
  while (!player->stopped) {
    playUntil(*player, 2 * player->now + fieldHalfTStates(k60HzField));
    for (const PageFlip& flip : player->flips) {
      run.log.flips.push_back({flip.time + kSampleOffset - 12, flip.value, flip.offset + 2});
      run.log.fields.push_back(vdpFieldAt(flip.time + kSampleOffset - 12, start_in_field, field));
      const uint8_t* page = player->vdp.vram.data() + ((flip.value & 0x20) ? kPage1Base : 0);
      run.pictures.insert(run.pictures.end(), page, page + kPictureBytes);
    }
    player->flips.clear();
    for (size_t i = 0; i < player->sample_times.size(); ++i)
      run.log.samples.push_back({player->sample_times[i] + kSampleOffset,
                                 player->sample_values[i], 0});
    player->sample_times.clear();
    player->sample_values.clear();
  }
  run.log.ended = player->ended;
  run.log.end_time = player->end_time + kSampleOffset + kJpTStates;
  run.log.end_reads = movie.size;
  run.log.routines = {{kPlainTailRoutine, kPlainTailRoutineTStates},
                      {kSampleTailRoutine, kSampleTailRoutineTStates},
                      {kDelayRoutine, kDelayRoutineTStates},
                      {kFrameEndRoutine, kFrameEndRoutineTStates}};
  return run;
}

TEST(MachineComparison, FindsTheFirstDifferenceOfEachKind) {
  struct Case {
    const char* what;
    std::function<void(LoggedRun&)> change;
    bool agrees;
    bool drifts;
    const char* says;
  } const kCases[] = {
      {"the same run", [](LoggedRun&) {}, true, false, "flips: 2, openMSX's times at offset -5 throughout"},
      {"the VDP's own fields", [](LoggedRun&) {}, true, false,
       "fields: openMSX's VDP field lasts 59736.00 T-states (qvnplay's grid 59736.0); the "
       "flips land 1581.0 to 58571.0 T-states into openMSX's field (the first 58571.0, the "
       "last 1581.0), 2924.0 and 5670.0 after the start of qvnplay's\n"
       "lines: the flips land in lines 224 to 236 (the picture is 0 to 211), the first in "
       "line 224, the last in line 236; qvnplay's field starts 55647.0 T-states into "
       "openMSX's, line 212\n"},
      // The control of the blanking check: flips that walk up into the picture, a line each,
      // as they did on a grid half a T-state shorter than the VDP's field.
      {"flips that drift in the VDP's field",
       [](LoggedRun& r) {
         for (size_t i = 1; i < r.log.fields.size(); ++i)
           r.log.fields[i] =
               vdpFieldAt(r.log.fields[i].time, kStartInVdpField - 30 * kLineTStates * i);
       },
       false, false,
       "lines: drift at flip 1 (file offset 55810, T-state 5670): qvnplay's field starts "
       "-6840.0 T-states from where it did at the first"},
      {"every flip in the picture",
       [](LoggedRun& r) {
         for (LoggedField& field : r.log.fields)
           field = vdpFieldAt(field.time, kStartInVdpField + 40 * kLineTStates);
       },
       false, false,
       "lines: 2 flips in the picture, the first: flip 0 (file offset 55298, T-state 2924) at "
       "line 2\n"},
      // The VDP's own word on the blanking, against the lines.
      {"VR clear below the picture", [](LoggedRun& r) { r.log.fields[2].status_2 = 0; }, false,
       false, "retrace flag: flip 1 (file offset 55810, T-state 5670) at line 236 with S#2 0x00"},
      {"VR clear at the first stream byte", [](LoggedRun& r) { r.log.fields[0].status_2 = 0; },
       false, false, "retrace flag: clear at the first stream byte (S#2 0x00, line 212)"},
      {"YJK off", [](LoggedRun& r) { r.log.registers[6].value = 0; }, false, false,
       "registers: register 25 at the first stream byte is 0x00 in openMSX, 0x08 in qvnplay"},
      {"50 Hz", [](LoggedRun& r) { r.log.registers[4].value = 0x82; }, false, false,
       "mode registers: register 9 at the first stream byte is 0x82 in openMSX, the stream "
       "needs bits 0x82 of it at 0x80"},
      {"a sample a T-state late", [](LoggedRun& r) { r.log.samples[2].time += 1; }, false,
       false, "first drift at sample 2"},
      {"every flip a T-state late", [](LoggedRun& r) { for (auto& f : r.log.flips) ++f.time; },
       false, false, "the first flip and the end at offsets -11 and +11"},
      {"flips and samples later and later",
       [](LoggedRun& r) {
         for (size_t i = 0; i < r.log.flips.size(); ++i) r.log.flips[i].time += 100 * i;
         for (size_t i = 0; i < r.log.samples.size(); ++i) r.log.samples[i].time += 40 * i;
         r.log.end_time += 200;
       },
       false, true, "drift: +100 T-states from the first flip to the last, +80 from"},
      {"a picture byte", [](LoggedRun& r) { r.pictures[3 * kPictureBytes + 300] ^= 1; },
       false, false, "pictures: flip 1 (file offset 55810, T-state 5670): page byte 300 (x 44, y 1) is 0x36"},
      {"a byte of page 1 at the start", [](LoggedRun& r) { r.pictures[kPictureBytes + 9] = 1; },
       false, false, "page 1 at the first stream byte: byte 9 (x 9, y 0) is 0x01 in openMSX"},
      {"a sample value", [](LoggedRun& r) { r.log.samples[1].value = 0x11; }, false, false,
       "sample values: sample 1 "},
      {"a flip value", [](LoggedRun& r) { r.log.flips[0].value = 0x1F; }, false, false,
       "flip values: flip 0 "},
      {"a flip at another offset", [](LoggedRun& r) { r.log.flips[1].reads += 4; }, false,
       false, "flip offsets: flip 1 "},
      {"a flip missing", [](LoggedRun& r) { r.log.flips.pop_back(); }, false, false,
       "flips: openMSX made 1, qvnplay more (flip 1 "},
      {"a routine's time", [](LoggedRun& r) { r.log.routines[0].tstates = 150; }, false,
       false, "stay 0 in 0x9400 took 150 T-states, the contract 151"},
      {"the end not reached", [](LoggedRun& r) { r.log.ended = false; }, false, false,
       "openMSX did not reach 0x9003"},
  };
  const std::vector<uint8_t> file = twoFrameMovie();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LoggedRun run = logAsOpenMsx(file);
    c.change(run);
    MovieImage movie;
    setMovieBytes(movie, file);
    Comparison result;
    std::string error;
    ASSERT_TRUE(compareWithPlayer(movie, kContractVdpWait, k60HzField, run.log, run.pictures,
                                  result, error));
    const std::string text = describeComparison(result);
    EXPECT_EQ(meetsExpectation(result, Expectation::Agree), c.agrees) << text;
    // The two flips are a dozen lines apart.
    EXPECT_FALSE(meetsExpectation(result, Expectation::AgreeOnOneLine)) << text;
    EXPECT_EQ(meetsExpectation(result, Expectation::Drift), c.drifts) << text;
    EXPECT_FALSE(meetsExpectation(result, Expectation::Tear)) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

/// A movie timed on field: three flips, each ending at the start of the next of its fields
/// (as closely as whole delays reach), each followed by the frame end.
std::vector<uint8_t> flipsOnTheGrid(const VideoField& field) {
  SectorWriter w;
  addItem(w, {0x3E, 0x80, 0xD3, 0xA4});  // the stream starts with a sample
  for (int flip = 1; flip <= 3; ++flip) {
    const int64_t now = playStream(endStream(w))->player->end_time;
    addWait(w, flip * field.t_states - now - 21);
    addItem(w, {0x3E, flip % 2 ? kShowPage1 : kShowPage0, 0xD3, 0x9B});
    addItem(w, {0xC3, 0x00, 0x96});  // JP 9600h
  }
  return makeMovieFile(endStream(w));
}

TEST(MachineComparison, JudgesTheFlipsOnTheFieldOfTheMachinesRate) {
  struct Case {
    const char* what;
    const VideoField& movie;
    const VideoField& machine;
    const VideoField& played;
    bool agrees;
    bool tears;
    const char* says;
  } const kCases[] = {
      {"a 60 Hz movie at 60 Hz", k60HzField, k60HzField, k60HzField, true, false,
       "retrace flag: VR set at 3 of 3 flips; qvnplay at 60 Hz finds 0 in the picture"},
      {"a 50 Hz movie at 50 Hz", k50HzField, k50HzField, k50HzField, true, false,
       "fields: openMSX's VDP field lasts 71364.00 T-states (qvnplay's grid 71364.0)"},
      // The control: the flips of a 60 Hz movie walk through the 50 Hz field, and qvnplay
      // at 50 Hz finds in the picture those that openMSX shows there.
      {"a 60 Hz movie at 50 Hz", k60HzField, k50HzField, k50HzField, false, true,
       "retrace flag: VR set at 0 of 3 flips; qvnplay at 50 Hz finds 3 in the picture"},
      // A play on the wrong field is told by register 9.
      {"a 50 Hz movie at 50 Hz, played at 60 Hz", k50HzField, k50HzField, k60HzField, false,
       false, "mode registers: register 9 at the first stream byte is 0x82 in openMSX, the "
              "stream needs bits 0x82 of it at 0x80"},
      {"a 60 Hz movie at 60 Hz, played at 50 Hz", k60HzField, k60HzField, k50HzField, false,
       false, "mode registers: register 9 at the first stream byte is 0x80 in openMSX, the "
              "stream needs bits 0x82 of it at 0x82"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = flipsOnTheGrid(c.movie);
    const LoggedRun run = logAsOpenMsx(file, c.machine);
    MovieImage movie;
    setMovieBytes(movie, file);
    Comparison result;
    std::string error;
    ASSERT_TRUE(compareWithPlayer(movie, kContractVdpWait, c.played, run.log, run.pictures,
                                  result, error));
    const std::string text = describeComparison(result);
    EXPECT_EQ(meetsExpectation(result, Expectation::Agree), c.agrees) << text;
    EXPECT_EQ(meetsExpectation(result, Expectation::Tear), c.tears) << text;
    EXPECT_FALSE(meetsExpectation(result, Expectation::Drift)) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

}  // namespace
