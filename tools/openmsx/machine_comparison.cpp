/*
 * Plays a movie on qvnplay's own machine and holds each flip, sample, page and register against
 * what openMSX logged for the same movie. compareWithPlayer checks the starting state first, then
 * plays from flip to flip while a LogCursor steps through the log, and last compares counts, the
 * end, the routines and the breaches. Findings gather in one Comparison: content that differs
 * becomes a line of text, while times are kept as offsets between the two clocks, which may be
 * constant or drift. meetsExpectation then judges that result, and describeComparison puts it into
 * words.
 */
#include "machine_comparison.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "qvnplay/machine/movie_player.h"
#include "qvnplay/machine/player_contract.h"

namespace {

/// What the log says openMSX did, walked through beside qvnplay's run.
struct LogCursor {
  // Both pointers are borrowed from compareWithPlayer's arguments, which must outlive the cursor.
  const OpenMsxLog* log = nullptr;
  const std::vector<uint8_t>* pictures = nullptr;
  // The next log entry to compare, for flips and samples apart. Both run through the whole play,
  // across the player's pauses.
  size_t flip = 0;
  size_t sample = 0;
};

/// Bytes that a write's OUT (n),A has fetched when openMSX logs it: the opcode and the port.
constexpr int64_t kOutBytesFetched = 2;

// Where the two clocks stamp an event, as measured on all four machine families: openMSX
// stamps a port write after the OUT's VDP wait, as many T-states into the instruction as it
// stamps the read of the first stream byte into its instruction, so a sample's offset is the
// clocks' own. qvnplay stamps a flip at the end of its OUT, 12 T-states (OUT (n),A without
// the wait) after openMSX; openMSX stamps the end at the entry of 0x9003, one JP after
// qvnplay, which stamps it at the JP's start.
constexpr int64_t kOutTStatesWithoutWait = 11 + 1;
// Offsets are openMSX's time less qvnplay's, so a later stamp in qvnplay makes them smaller: with
// samples at +100, flips in step stand at +88.
constexpr int64_t kFlipAfterSampleOffset = -kOutTStatesWithoutWait;
constexpr int64_t kEndAfterSampleOffset = kJpTStates;

// Text past 511 characters is cut off, so callers join longer pieces outside. The values go
// straight to snprintf: a std::string must be passed as c_str(), and an int64_t needs PRId64 in
// the pattern.
std::string format(const char* pattern, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The kind is both the start of the line and the key by which a repeat is found, so no kind may
// begin with another. Its closing colon and space help here: \"flips: \" and \"flip values: \"
// stay apart. A later check that uses the same kind is dropped if an earlier one has spoken.
void noteDifference(Comparison& result, const std::string& kind, const std::string& text) {
  for (const std::string& line : result.differences)
    if (line.compare(0, kind.size(), kind) == 0) return;  // only the first of each kind
  result.differences.push_back(kind + text);
}

void trackOffset(OffsetTrack& track, int64_t openmsx_time, int64_t player_time,
                 const std::string& where) {
  const int64_t offset = openmsx_time - player_time;
  // The first event sets the range itself; starting from zero would stretch the range to include
  // an offset that never occurred.
  if (track.count == 0) {
    track.first_offset = offset;
    track.min_offset = offset;
    track.max_offset = offset;
  }
  ++track.count;
  track.last_offset = offset;
  track.min_offset = std::min(track.min_offset, offset);
  track.max_offset = std::max(track.max_offset, offset);
  // A change of a single T-state counts as drift. With times 1100 and 1000 the first offset is
  // +100; a later pair 1203 and 1100 gives +103 and is noted as +3 from the first. Only the first
  // such place is described, while the range goes on growing.
  if (offset != track.first_offset && !track.drifted) {
    track.drifted = true;
    track.first_drift = where + format(": offset %+" PRId64 " T-states, %+" PRId64
                                       " from the first", offset, offset - track.first_offset);
  }
}

/// The first byte in which a page that openMSX showed differs from qvnplay's, as text; empty
/// when the two are the same.
std::string pageDifference(const uint8_t* logged, const uint8_t* played) {
  // Both pointers must have kPictureBytes readable bytes. The byte's number is split into column
  // and row by the page width: at a width of 256, byte 515 would be x 3, y 2.
  const auto differ = std::mismatch(logged, logged + kPictureBytes, played);
  if (differ.first == logged + kPictureBytes) return {};
  const int64_t byte = differ.first - logged;
  return format("byte %" PRId64 " (x %" PRId64 ", y %" PRId64
                ") is 0x%02X in openMSX, 0x%02X in qvnplay",
                byte, byte % kPageWidth, byte / kPageWidth, *differ.first, *differ.second);
}

/// The pictures file begins with both pages as the stream found them.
constexpr size_t kStartPages = 2;

// Gives the place of a saved page in the pictures file and, as the pages lie end to end, also the
// size of a file that holds that many.
size_t pictureAt(size_t page_saved) { return page_saved * kPictureBytes; }

/// The player's pages at the first stream byte: the first picture in page 0, zeros in 1.
void compareStartPages(const MoviePlayer& player, LogCursor& cursor, Comparison& result) {
  if (cursor.pictures->size() < pictureAt(kStartPages)) return;  // the count check says so
  for (size_t page = 0; page < kStartPages; ++page) {
    // The file packs its pages one after the other, whereas in VRAM the second starts at
    // kPage1Base, so the two sides need different offsets.
    const std::string differ =
        pageDifference(cursor.pictures->data() + pictureAt(page),
                       player.vdp.vram.data() + (page ? kPage1Base : 0));
    if (!differ.empty())
      noteDifference(result, "start pages: ",
                     format("page %zu at the first stream byte: ", page) + differ);
  }
}

/// The registers that the stream relies on, as qvnplay's machine starts it; and the mode
/// bits that the contract asks for: screen 8's G7 (M5 M4 M3 in register 0), the display on
/// with M1 and M2 clear (register 1), sprites off (register 8), 212 lines (register 9) at the
/// rate of the field that qvnplay plays on.
constexpr int kModelledRegisters[] = {2, 17, 25};
// A register passes when its bits under the mask equal value; the value must have no bits outside
// the mask, or nothing could match it.
struct RegisterBits {
  int number;
  int mask;
  int value;
};
// Register 1 at 0x62 passes, since 0x62 & 0x58 is 0x40; at 0x22 it fails, because the display bit
// is clear. Bits outside the mask may differ freely.
constexpr RegisterBits kModeBits[] = {{0, 0x0E, 0x0E}, {1, 0x58, 0x40}, {8, 0x02, 0x02}};
constexpr int kRateRegister = 9;
constexpr int kRegister9Lines212 = 0x80;
constexpr int kRegister9FiftyHz = 0x02;

// The mask is 0x82 at either rate, so the rate bit is checked when it must be clear too: 60 Hz
// needs 0x80 under it, 50 Hz needs 0x82.
RegisterBits rateBits(const VideoField& field) {
  const int rate = field == k50HzField ? kRegister9FiftyHz : 0;
  return {kRateRegister, kRegister9Lines212 | kRegister9FiftyHz, kRegister9Lines212 | rate};
}

// Returns null for a register that the log does not have, which both callers report as a
// difference. The pointer leads into the log's own list.
const LoggedRegister* loggedRegister(const OpenMsxLog& log, int number) {
  for (const LoggedRegister& value : log.registers)
    if (value.number == number) return &value;
  return nullptr;
}

void compareRegisters(const MoviePlayer& player, const OpenMsxLog& log, Comparison& result) {
  for (int number : kModelledRegisters) {
    const LoggedRegister* logged = loggedRegister(log, number);
    const int modelled = player.vdp.registers[number];
    // The whole value must match here, unlike the mode bits below. The text made for the logged
    // value is a temporary that lives until the full call ends, so its c_str() stays valid while
    // the message is formatted.
    if (logged == nullptr || logged->value != modelled)
      noteDifference(result, "registers: ",
                     format("register %d at the first stream byte is %s in openMSX, 0x%02X in "
                            "qvnplay", number,
                            logged ? format("0x%02X", logged->value).c_str() : "not logged",
                            modelled));
  }
  std::vector<RegisterBits> mode_bits(std::begin(kModeBits), std::end(kModeBits));
  // The rate to ask for depends on the field the player was given, so compareWithPlayer must set
  // that field before this runs.
  mode_bits.push_back(rateBits(player.field));
  for (const RegisterBits& bits : mode_bits) {
    const LoggedRegister* logged = loggedRegister(log, bits.number);
    if (logged == nullptr || (logged->value & bits.mask) != bits.value)
      noteDifference(result, "mode registers: ",
                     format("register %d at the first stream byte is %s in openMSX, the "
                            "stream needs bits 0x%02X of it at 0x%02X", bits.number,
                            logged ? format("0x%02X", logged->value).c_str() : "not logged",
                            bits.mask, bits.value));
  }
}

void comparePicture(const MoviePlayer& player, const PageFlip& flip, LogCursor& cursor,
                    Comparison& result) {
  // compareFlip has already moved the cursor past this flip, hence the 1 taken off: at the first
  // flip cursor.flip is 1, and its page is number 2 in the file, right after the two start pages.
  const size_t at = pictureAt(kStartPages + cursor.flip - 1);
  if (cursor.pictures->size() < at + kPictureBytes) {
    noteDifference(result, "pictures: ",
                   format("the pictures file ends before flip %zu", cursor.flip - 1));
    return;
  }
  // Bit 5 of the value written chooses the page that the flip shows. The page is read from the
  // player's VRAM as it stands now, so the player must not have run on past this flip.
  const uint32_t base = (flip.value & 0x20) ? kPage1Base : 0;
  const std::string differ =
      pageDifference(cursor.pictures->data() + at, player.vdp.vram.data() + base);
  if (!differ.empty())
    noteDifference(result, "pictures: ",
                   format("flip %zu (file offset %" PRId64 ", T-state %" PRId64 "): page ",
                          cursor.flip - 1, flip.offset, flip.time) + differ);
}

double tstatesInVdpField(const LoggedField& field) {
  return static_cast<double>(field.cycle) / kVdpCyclesPerTState;
}

int64_t fieldVdpCycles(const VideoField& field) { return int64_t{field.lines} * kLineVdpCycles; }

/// The picture's line at a VDP cycle of openMSX's field.
int pictureLineAt(int64_t cycle, const VideoField& field) {
  const int line = static_cast<int>(cycle / kLineVdpCycles);
  const int first = field == k50HzField ? kOpenMsxPictureFirstLine50Hz
                                                    : kOpenMsxPictureFirstLine60Hz;
  return (line - first + field.lines) % field.lines;
}

/// How far after the retrace a line comes: 0 for the first line below the picture.
int afterRetrace(int y, const VideoField& field) {
  return (y - kRetraceLine + field.lines) % field.lines;
}

/// Where a flip lands in the VDP's lines, and where qvnplay's field starts in the VDP's.
void placeInLines(const LoggedField& at, const PageFlip& flip, size_t index,
                  const VideoField& field, FieldPlaces& places) {
  const int y = pictureLineAt(at.cycle, field);
  // late_half counts half T-states, and the whole division drops an odd half before the change to
  // cycles: 15 becomes 7 T-states.
  const int64_t late_cycles = measureFlip(flip, field).late_half / 2 * kVdpCyclesPerTState;
  const int64_t field_cycles = fieldVdpCycles(field);
  // The remainder is taken twice because in C++ it keeps the sign. A flip at cycle 1000 that is
  // 3000 cycles late gives -2000, which in a field of 358416 cycles becomes 356416, a place in the
  // field before.
  const int64_t grid_start =
      ((at.cycle - late_cycles) % field_cycles + field_cycles) % field_cycles;
  const std::string where =
      format("flip %zu (file offset %" PRId64 ", T-state %" PRId64 ")", index, flip.offset,
             flip.time);
  // The count is raised by placeInFields only after this call; raising it earlier would leave the
  // first flip's places unset.
  if (places.flips == 0) {
    places.first_y = places.earliest_y = places.latest_y = y;
    places.grid_start_cycle = grid_start;
  }
  places.last_y = y;
  if (afterRetrace(y, field) < afterRetrace(places.earliest_y, field)) places.earliest_y = y;
  if (afterRetrace(y, field) > afterRetrace(places.latest_y, field)) places.latest_y = y;
  // The count goes up only when the line is in the picture, since the second test is not reached
  // otherwise, and the text is written for the first such flip alone.
  if (y < kPictureLines && places.in_picture++ == 0)
    places.first_in_picture = where + format(" at line %d", y);
  // The two fields start at a fixed distance only while they last equally long, so a start that
  // moves shows that the grids slide against each other.
  if (grid_start != places.grid_start_cycle && !places.drifted) {
    places.drifted = true;
    places.first_drift =
        where + format(": qvnplay's field starts %+.1f T-states from where it did at the first",
                       static_cast<double>(grid_start - places.grid_start_cycle) /
                           kVdpCyclesPerTState);
  }
}

/// S#2's VR bit, set in the lines below the picture and clear in the picture's. It falls
/// within the line just before the picture, where either reading is right.
bool retraceFlagDisagrees(const LoggedField& at, const VideoField& field) {
  const int y = pictureLineAt(at.cycle, field);
  const bool retrace = (at.status_2 & kStatus2VerticalRetrace) != 0;
  return retrace ? y < kPictureLines : y >= kPictureLines && y < field.lines - 1;
}

/// The VDP's own word at a flip on whether it lands in the blanking: the VR bit.
void judgeRetraceFlag(const LoggedField& at, const std::string& where, Comparison& result) {
  // Counts every clear reading, whether or not it fits the line; flipsInBlanking and flipsTear
  // rely on this count.
  if (!(at.status_2 & kStatus2VerticalRetrace)) ++result.fields.retrace_clear;
  if (retraceFlagDisagrees(at, result.field))
    noteDifference(result, "retrace flag: ",
                   where + format(" at line %d with S#2 0x%02X",
                                  pictureLineAt(at.cycle, result.field), at.status_2));
}

/// The player starts the stream at the retrace: VR is set at its first byte.
void judgeStartRetraceFlag(const OpenMsxLog& log, Comparison& result) {
  // Without a logged field there is no reading to judge, so nothing is noted here.
  if (log.fields.empty() || (log.fields[0].status_2 & kStatus2VerticalRetrace)) return;
  noteDifference(result, "retrace flag: ",
                 format("clear at the first stream byte (S#2 0x%02X, line %d)",
                        log.fields[0].status_2, pictureLineAt(log.fields[0].cycle, result.field)));
}

/// The fields logged: one at the first stream byte, then one at each flip.
void placeInFields(const PageFlip& flip, size_t index, const OpenMsxLog& log,
                   Comparison& result) {
  // Entry 0 belongs to the start, so a flip's entry is one past its own index. A flip without an
  // entry is left out of places.flips, which then falls short of the flips tracked and makes
  // flipsPlaced fail.
  if (index + 1 >= log.fields.size()) return;
  FieldPlaces& places = result.fields;
  const LoggedField& start = log.fields[0];
  const LoggedField& at = log.fields[index + 1];
  const double in_vdp = tstatesInVdpField(at);
  const double in_grid = static_cast<double>(measureFlip(flip, result.field).late_half) / 2.0;
  placeInLines(at, flip, index, result.field, places);
  judgeRetraceFlag(at, format("flip %zu (file offset %" PRId64 ", T-state %" PRId64 ")", index,
                              flip.offset, flip.time),
                   result);
  if (places.flips == 0) {
    places.first_in_vdp = places.least_in_vdp = places.most_in_vdp = in_vdp;
    places.first_in_grid = in_grid;
  }
  ++places.flips;
  places.last_in_vdp = in_vdp;
  places.last_in_grid = in_grid;
  places.least_in_vdp = std::min(places.least_in_vdp, in_vdp);
  places.most_in_vdp = std::max(places.most_in_vdp, in_vdp);
  // No field has passed since the start, so there is nothing to divide by.
  if (at.field == start.field) return;
  // Taking the change of place within the field off the elapsed time leaves whole fields. If a
  // flip comes 179508 T-states and three fields after the start, and 300 T-states further into its
  // field, 179208 / 3 gives 59736. Each flip overwrites the figure, so the last one's stays.
  const double vdp_time = static_cast<double>(at.time - start.time) -
                          (tstatesInVdpField(at) - tstatesInVdpField(start));
  places.vdp_field_tstates = vdp_time / static_cast<double>(at.field - start.field);
}

void compareFlip(const MoviePlayer& player, const PageFlip& flip, LogCursor& cursor,
                 Comparison& result) {
  const size_t index = cursor.flip;
  // The cursor stays at the log's end here, so compareCounts finds no flips missing and the
  // surplus is reported only by this message.
  if (index >= cursor.log->flips.size()) {
    noteDifference(result, "flips: ",
                   format("openMSX made %zu, qvnplay more (flip %zu at file offset %" PRId64
                          ", T-state %" PRId64 ")",
                          cursor.log->flips.size(), index, flip.offset, flip.time));
    return;
  }
  const LoggedWrite& logged = cursor.log->flips[index];
  // comparePicture below counts on the cursor having moved already, while the checks here use the
  // index saved before.
  ++cursor.flip;
  const std::string where = format("flip %zu (file offset %" PRId64 ", T-state %" PRId64 ")",
                                   index, flip.offset, flip.time);
  if (logged.value != flip.value)
    noteDifference(result, "flip values: ",
                   where + format(": 0x%02X in openMSX, 0x%02X in qvnplay", logged.value,
                                  flip.value));
  // The log counts the bytes fetched so far, the OUT's own two among them: a count of 1002 means
  // that the OUT began at file offset 1000.
  if (logged.reads - kOutBytesFetched != flip.offset)
    noteDifference(result, "flip offsets: ",
                   where + format(": openMSX ran it at file offset %" PRId64,
                                  logged.reads - kOutBytesFetched));
  trackOffset(result.flip_times, logged.time, flip.time, where);
  placeInFields(flip, index, *cursor.log, result);
  comparePicture(player, flip, cursor, result);
}

void compareSamples(MoviePlayer& player, LogCursor& cursor, Comparison& result) {
  const auto& logged = cursor.log->samples;
  for (size_t i = 0; i < player.sample_times.size(); ++i) {
    // The cursor moves even for samples that the log does not have, so the count that
    // compareCounts sees is the player's full one.
    const size_t index = cursor.sample++;
    const int64_t time = player.sample_times[i];
    const int value = player.sample_values[i];
    if (index >= logged.size()) {
      noteDifference(result, "samples: ",
                     format("openMSX sent %zu, qvnplay more (sample %zu at T-state %" PRId64
                            ")", logged.size(), index, time));
      continue;
    }
    const std::string where =
        format("sample %zu (T-state %" PRId64 ", openMSX after file offset %" PRId64 ")",
               index, time, logged[index].reads);
    if (logged[index].value != value)
      noteDifference(result, "sample values: ",
                     where + format(": 0x%02X in openMSX, 0x%02X in qvnplay",
                                    logged[index].value, value));
    trackOffset(result.sample_times, logged[index].time, time, where);
  }
  // Emptied after each round, or the next pause would compare the same samples again against later
  // log entries.
  player.sample_times.clear();
  player.sample_values.clear();
}

void playAndCompare(MoviePlayer& player, LogCursor& cursor, Comparison& result) {
  // comparePicture reads VRAM as it is when the player returns. Without a pause at each flip, the
  // pages could already hold bytes drawn after it.
  player.pause_after_flip = true;
  while (!player.stopped) {
    // There is no time limit; the loop relies on the player to set stopped.
    playUntil(player, std::numeric_limits<int64_t>::max());
    for (const PageFlip& flip : player.flips) compareFlip(player, flip, cursor, result);
    // Emptied for the same reason as the samples: each flip must be compared once, against its own
    // log entry.
    player.flips.clear();
    compareSamples(player, cursor, result);
  }
  finishPlay(player);
}

void compareCounts(const LogCursor& cursor, Comparison& result) {
  const OpenMsxLog& log = *cursor.log;
  // The play loop walks only through qvnplay's events, so flips that openMSX made beyond them show
  // up only here, once the play is over. The samples below are treated alike.
  if (cursor.flip < log.flips.size())
    noteDifference(result, "flips: ", format("openMSX made %zu, qvnplay %zu", log.flips.size(),
                                             cursor.flip));
  if (cursor.sample < log.samples.size())
    noteDifference(result, "samples: ", format("openMSX sent %zu, qvnplay %zu",
                                               log.samples.size(), cursor.sample));
  // The size must match exactly, so bytes left over at the end count as well as missing ones: ten
  // flips need twelve pages.
  if (cursor.pictures->size() != pictureAt(kStartPages + log.flips.size()))
    noteDifference(result, "pictures: ",
                   format("the pictures file holds %zu bytes for the start and %zu flips",
                          cursor.pictures->size(), log.flips.size()));
}

void compareEnd(const MoviePlayer& player, const MovieImage& movie, const OpenMsxLog& log,
                Comparison& result) {
  // Set before the early return, since describeComparison gives the sound's drift as a share of it
  // even when openMSX did not reach the end.
  result.movie_tstates = player.end_time;
  if (!log.ended) {
    noteDifference(result, "end: ",
                   format("openMSX did not reach 0x9003 within its time limit (%" PRId64
                          " T-states, file offset %" PRId64 ")", log.end_time, log.end_reads));
    return;
  }
  if (!player.ended) noteDifference(result, "end: ", "qvnplay did not reach JP 0x9003");
  // The stream must be read to its last byte: an end reached with bytes left over is a difference
  // even when both machines arrive there.
  if (log.end_reads != movie.size)
    noteDifference(result, "end: ",
                   format("openMSX ended after reading %" PRId64 " bytes of %" PRId64,
                          log.end_reads, movie.size));
  result.end_offset = log.end_time - player.end_time;
}

// An address outside the contract gives -1, which matches no real stay, so tallyRoutines reports
// it.
int64_t contractRoutineTStates(int address) {
  switch (address) {
    case kPlainTailRoutine: return kPlainTailRoutineTStates;
    case kSampleTailRoutine: return kSampleTailRoutineTStates;
    case kDelayRoutine: return kDelayRoutineTStates;
    case kFrameEndRoutine: return kFrameEndRoutineTStates;
    default: return -1;
  }
}

void tallyRoutines(const OpenMsxLog& log, Comparison& result) {
  // The rows are made beforehand so that a routine that never ran is still listed, with 0 runs,
  // and in the same order each time.
  for (int address : {kPlainTailRoutine, kSampleTailRoutine, kDelayRoutine, kFrameEndRoutine})
    result.routines.push_back(Comparison::RoutineTimes{address});
  for (size_t i = 0; i < log.routines.size(); ++i) {
    const LoggedRoutine& run = log.routines[i];
    const int64_t due = contractRoutineTStates(run.address);
    // The stay must match to the T-state; there is no tolerance.
    if (run.tstates != due)
      noteDifference(result, "routines: ",
                     format("stay %zu in 0x%04X took %" PRId64 " T-states, the contract %" PRId64,
                            i, run.address, run.tstates, due));
    for (Comparison::RoutineTimes& times : result.routines) {
      if (times.address != run.address) continue;
      // Until the first run the two bounds mean nothing, so that run sets both. The count must go
      // up after them.
      times.least = times.runs ? std::min(times.least, run.tstates) : run.tstates;
      times.most = times.runs ? std::max(times.most, run.tstates) : run.tstates;
      ++times.runs;
    }
  }
}

/// qvnplay's flips in the picture are weighed against openMSX's lines by the expectation;
/// every other breach is a difference.
void noteBreaches(const MoviePlayer& player, Comparison& result) {
  const BreachLog& breaches = player.breaches;
  result.player_flips_in_picture = breaches.per_kind[static_cast<int>(BreachKind::FlipInPicture)];
  // Flips in the picture are taken out because Expectation::Tear asks for them; flipsInBlanking
  // and flipsTear weigh them instead.
  const int64_t others = breaches.total - result.player_flips_in_picture;
  if (others == 0) return;
  const Breach* first = &breaches.listed[0];
  for (int i = 0; i < breaches.listed_count; ++i) {
    if (breaches.listed[i].kind == BreachKind::FlipInPicture) continue;
    first = &breaches.listed[i];
    break;
  }
  noteDifference(result, "qvnplay: ",
                 format("%" PRId64 " breaches of the player contract besides flips in the "
                        "picture, the first: ", others) +
                     describeBreach(*first));
}

// A movie of no length gives 0 instead of a division by zero.
double percentOf(int64_t part, int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

std::string describeTrack(const char* kind, const OffsetTrack& track) {
  std::string text = format("%s: %" PRId64 ", openMSX's times at offset %+" PRId64, kind,
                            track.count, track.first_offset);
  if (!track.drifted) return text + " throughout\n";
  return text + format(" first, from %+" PRId64 " to %+" PRId64 ", the last at %+" PRId64
                       "; first drift at %s\n",
                       track.min_offset, track.max_offset, track.last_offset,
                       track.first_drift.c_str());
}

}  // namespace

bool compareWithPlayer(MovieImage& movie, int vdp_wait, const VideoField& field,
                       const OpenMsxLog& log, const std::vector<uint8_t>& pictures,
                       Comparison& result, std::string& error) {
  auto player = std::make_unique<MoviePlayer>();
  player->vdp_wait = vdp_wait;
  player->field = field;
  // The checks of lines and of the retrace flag read the field from the result, not from the
  // player, so both must be set to the same one before any check runs.
  result.field = field;
  // This is the only failure that returns false and sets the error. Differences between the
  // machines still return true and are found in the result.
  if (!openMoviePlayer(*player, movie)) {
    error = "cannot create qvnplay's Z80";
    return false;
  }
  LogCursor cursor;
  cursor.log = &log;
  cursor.pictures = &pictures;
  // These checks look at the state at the first stream byte, so they must come before
  // playAndCompare changes the player's VRAM and registers.
  compareStartPages(*player, cursor, result);
  compareRegisters(*player, log, result);
  judgeStartRetraceFlag(log, result);
  playAndCompare(*player, cursor, result);
  compareCounts(cursor, result);
  compareEnd(*player, movie, log, result);
  tallyRoutines(log, result);
  noteBreaches(*player, result);
  return true;
}

// Tests that flips, samples and the end share one offset between the clocks once the known
// stamping differences are allowed for. Only first offsets are compared; that they stay constant
// is tested by the drift flags.
bool clocksAligned(const Comparison& result) {
  const int64_t sample = result.sample_times.first_offset;
  return result.flip_times.first_offset == sample + kFlipAfterSampleOffset &&
         result.end_offset == sample + kEndAfterSampleOffset;
}

/// Every flip placed in the VDP's field, where qvnplay's field keeps its place.
bool flipsPlaced(const FieldPlaces& places, const Comparison& result) {
  // The counts differ when a flip had no logged field, so flips that could not be placed do not
  // pass unnoticed.
  return places.flips == result.flip_times.count && !places.drifted;
}

/// Every flip below the picture, by its line and by the VR bit, and by qvnplay.
bool flipsInBlanking(const FieldPlaces& places, const Comparison& result) {
  return flipsPlaced(places, result) && places.in_picture == 0 && places.retrace_clear == 0 &&
         result.player_flips_in_picture == 0;
}

/// Flips in the picture, by their lines and by the VR bit, each one that qvnplay finds there.
bool flipsTear(const FieldPlaces& places, const Comparison& result) {
  // The lines must agree in number with the player's finding, but the VR bit need only be clear at
  // some flip: it may also read clear in the line just before the picture, so its count can be
  // higher.
  return flipsPlaced(places, result) && places.in_picture > 0 && places.retrace_clear > 0 &&
         result.player_flips_in_picture == places.in_picture;
}

bool meetsExpectation(const Comparison& result, Expectation expectation) {
  // Every expectation needs equal content, Drift included, and at least one flip, since a movie
  // without flips would otherwise agree without having shown anything.
  if (!result.differences.empty() || result.flip_times.count == 0) return false;
  // Only the flips' times decide here; the fields, the samples' times and the end are not looked
  // at.
  if (expectation == Expectation::Drift) return result.flip_times.drifted;
  const FieldPlaces& places = result.fields;
  // Comparing the first and last flips' lines is an extra demand; the flips must still pass the
  // tests for the blanking below.
  if (expectation == Expectation::AgreeOnOneLine && places.first_y != places.last_y)
    return false;
  const bool in_step =
      !result.flip_times.drifted && !result.sample_times.drifted && clocksAligned(result);
  if (expectation == Expectation::Tear) return in_step && flipsTear(places, result);
  return in_step && flipsInBlanking(places, result);
}

std::string describeComparison(const Comparison& result) {
  std::string text;
  for (const std::string& line : result.differences) text += "difference in " + line + "\n";
  text += describeTrack("flips", result.flip_times);
  text += describeTrack("samples", result.sample_times);
  text += format("end: openMSX's time at offset %+" PRId64 "\n", result.end_offset);
  text += format("clocks: the first flip and the end at offsets %+" PRId64 " and %+" PRId64
                 " from the first sample's (%+" PRId64 " and %+" PRId64 " when in step)\n",
                 result.flip_times.first_offset - result.sample_times.first_offset,
                 result.end_offset - result.sample_times.first_offset, kFlipAfterSampleOffset,
                 kEndAfterSampleOffset);
  // A positive drift means that openMSX's times fall further behind qvnplay's. If samples go from
  // +100 to +1100 over 1000000 T-states, the drift is +1000, printed as +0.10 %.
  const int64_t flip_drift = result.flip_times.last_offset - result.flip_times.first_offset;
  const int64_t sound_drift =
      result.sample_times.last_offset - result.sample_times.first_offset;
  text += format("drift: %+" PRId64 " T-states from the first flip to the last, %+" PRId64
                 " from the first sample to the last (%+.2f %% of the movie's %" PRId64
                 " T-states)\n",
                 flip_drift, sound_drift, percentOf(sound_drift, result.movie_tstates),
                 result.movie_tstates);
  const FieldPlaces& places = result.fields;
  // Without a placed flip the lines and times below were never set, so the whole part is left out.
  if (places.flips > 0) {
    text += format("fields: openMSX's VDP field lasts %.2f T-states (qvnplay's grid %.1f); the "
                   "flips land %.1f to %.1f T-states into openMSX's field (the first %.1f, the "
                   "last %.1f), %.1f and %.1f after the start of qvnplay's\n",
                   places.vdp_field_tstates, static_cast<double>(result.field.t_states),
                   places.least_in_vdp,
                   places.most_in_vdp, places.first_in_vdp, places.last_in_vdp,
                   places.first_in_grid, places.last_in_grid);
    text += format("lines: the flips land in lines %d to %d (the picture is 0 to %d), the "
                   "first in line %d, the last in line %d; qvnplay's field starts %.1f "
                   "T-states into openMSX's, line %d\n",
                   places.earliest_y, places.latest_y, kPictureLines - 1, places.first_y,
                   places.last_y,
                   static_cast<double>(places.grid_start_cycle) / kVdpCyclesPerTState,
                   pictureLineAt(places.grid_start_cycle, result.field));
    text += format("retrace flag: VR set at %" PRId64 " of %" PRId64 " flips; qvnplay at %d Hz "
                   "finds %" PRId64 " in the picture\n",
                   places.flips - places.retrace_clear, places.flips, result.field.rate_hz,
                   result.player_flips_in_picture);
    if (places.in_picture > 0)
      text += format("lines: %" PRId64 " flips in the picture, the first: %s\n",
                     places.in_picture, places.first_in_picture.c_str());
    if (places.drifted) text += "lines: drift at " + places.first_drift + "\n";
  }
  text += "routines (T-states inside, runs):";
  for (const Comparison::RoutineTimes& times : result.routines) {
    // Equal bounds print as one figure, a spread as a range, so a routine whose stays vary stands
    // out.
    if (times.least == times.most)
      text += format(" 0x%04X %" PRId64 " (%" PRId64 ")", times.address, times.least,
                     times.runs);
    else
      text += format(" 0x%04X %" PRId64 "-%" PRId64 " (%" PRId64 ")", times.address,
                     times.least, times.most, times.runs);
  }
  return text + "\n";
}
