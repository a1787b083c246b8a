#include "encoder/copy_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "encoder/hq_encoder.h"
#include "picture/colour_error.h"

namespace {

constexpr int kGroupBytes = kColourGroupPixels;
constexpr int kGroupsPerTileRow = kCopyTileWidth / kGroupBytes;
constexpr int kGroups = kVramImageBytes / kGroupBytes;
constexpr int kGroupsPerLine = kScreenWidth / kGroupBytes;

// The search: within this many lines and bytes of where the tile lies, first on a coarse
// grid, then around the best of it. Screen 12 moves across by whole groups only.
constexpr int kSearchReach = 12;
// A tile whose best place on the coarse grid lies at the edge of the reach may have moved
// farther: a shaking hand moves the picture by more than the reach between two pictures
// shown. The coarse grid then goes on this far around that place, beyond the reach.
constexpr int kFartherReach = 8;
constexpr int kCoarseStep = 2;
// Every other line of a tile is enough to find about where it lay; around there every line
// counts.
constexpr int kCoarseLineStep = 2;

// A copy is taken only when it saves at least this share of the tile's writing. Copies that
// save less (of grain, where every frame is new) bring few groups whole, and the copies of
// the last picture that they leave were a little less alike to the frame than what the Z80
// would have written.
constexpr double kLeastSavedShare = 0.25;

constexpr int kTileGroups = kCopyTileHeight * kGroupsPerTileRow;
constexpr int kCopyTiles = kCopyTileColumns * kCopyTileRows;

struct TileMotion {
  int x = 0;
  int y = 0;
};

struct TileChoice {
  int tile = 0;
  TileMotion motion;
  /// The tile comes from the hidden page itself (the picture before the last), not from the
  /// page on screen.
  bool from_hidden = false;
  /// Z80 T-states saved, less the command's start.
  double saved = 0.0;
  /// Engine T-states, with the start that comes before it.
  double engine = 0.0;
  /// The most error that the tile may hold after the copy and the Z80's writing
  /// (copiedTileErrorBound).
  double error_bound = 0.0;
};

// What the Z80 would do about a tile: the T-states of its writing and the tile's error
// against the frame after it (a group written holds the frame's own picture).
struct TileWriting {
  double time = 0.0;
  double error = 0.0;
};

// The groups of a tile as a copy brings them: each one's error against the frame, the
// frame's own error there, and whether the copy may be left there at all (copyIsWhole).
struct CopiedTile {
  int lines = 0;
  uint32_t error[kTileGroups];
  uint32_t own[kTileGroups];
  bool may_stay[kTileGroups];
};

// Where a tile lies on the page: its top left byte and its lines.
struct TileArea {
  int x;
  int y;
  int lines;
};

TileArea tileArea(int tile) {
  const int y = tile / kCopyTileColumns * kCopyTileHeight;
  return {tile % kCopyTileColumns * kCopyTileWidth, y, std::min(kCopyTileHeight, kScreenHeight - y)};
}

// The brightness of every screen 8 byte (green bits 7-5, red 4-2, blue 1-0), and of every
// screen 12 byte (its Y, bits 7-3).
struct LumaTable {
  std::array<uint8_t, 256> screen8{};
  std::array<uint8_t, 256> screen12{};
  constexpr LumaTable() {
    for (int v = 0; v < 256; ++v) {
      const int red = ((v >> 2) & 7) * 255 / 7;
      const int green = (v >> 5) * 255 / 7;
      const int blue = (v & 3) * 255 / 3;
      screen8[v] = static_cast<uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
      screen12[v] = static_cast<uint8_t>(v & 0xF8);
    }
  }
};
constexpr LumaTable kLuma;

void makeLuma(bool screen8, const uint8_t* bytes, uint8_t* luma) {
  const std::array<uint8_t, 256>& table = screen8 ? kLuma.screen8 : kLuma.screen12;
  for (int i = 0; i < kVramImageBytes; ++i) luma[i] = table[bytes[i]];
}

// The difference of brightness between the tile at (x, y) of the target and the picture on
// screen moved by motion, on every line_step-th line; stops once it passes bound.
uint32_t tileDifference(const CopyPlanner& planner, const uint8_t* source_luma,
                        const TileArea& area, TileMotion motion, int line_step, uint32_t bound) {
  uint32_t sum = 0;
  for (int line = 0; line < area.lines; line += line_step) {
    const int at = (area.y + line) * kScreenWidth + area.x;
    const uint8_t* want = planner.target_luma.data() + at;
    const uint8_t* have = source_luma + at + motion.y * kScreenWidth + motion.x;
    for (int i = 0; i < kCopyTileWidth; ++i) sum += static_cast<uint32_t>(std::abs(want[i] - have[i]));
    if (sum >= bound) return sum;
  }
  return sum;
}

bool sourceInside(const TileArea& area, TileMotion motion) {
  return area.x + motion.x >= 0 && area.x + motion.x + kCopyTileWidth <= kScreenWidth &&
         area.y + motion.y >= 0 && area.y + motion.y + area.lines <= kScreenHeight;
}

// Where the tile's picture lay in a page whose brightness is source_luma, by the least
// difference of brightness; false when no place may be taken (only a still one was there,
// and still is not wanted).
bool findTileMotion(const CopyPlanner& planner, const uint8_t* source_luma, const TileArea& area,
                    bool still_wanted, TileMotion& best) {
  const int across_step = planner.screen8 ? 1 : kGroupBytes;
  int line_step = kCoarseLineStep;
  best = TileMotion{};
  uint32_t best_sum = still_wanted
                          ? tileDifference(planner, source_luma, area, best, line_step, UINT32_MAX)
                          : UINT32_MAX;
  const auto tryMotion = [&](TileMotion motion) {
    if (!sourceInside(area, motion) || (!still_wanted && motion.x == 0 && motion.y == 0)) return;
    const uint32_t sum = tileDifference(planner, source_luma, area, motion, line_step, best_sum);
    if (sum < best_sum) {
      best_sum = sum;
      best = motion;
    }
  };
  const int coarse_across = std::max(across_step, kCoarseStep);
  for (int my = -kSearchReach; my <= kSearchReach; my += kCoarseStep)
    for (int mx = -kSearchReach; mx <= kSearchReach; mx += coarse_across) tryMotion({mx, my});
  if (best_sum == UINT32_MAX) return false;
  const TileMotion edge = best;
  if (std::abs(edge.y) > kSearchReach - kCoarseStep ||
      std::abs(edge.x) > kSearchReach - coarse_across)
    for (int my = edge.y - kFartherReach; my <= edge.y + kFartherReach; my += kCoarseStep)
      for (int mx = edge.x - kFartherReach; mx <= edge.x + kFartherReach; mx += coarse_across)
        if (std::abs(my) > kSearchReach || std::abs(mx) > kSearchReach) tryMotion({mx, my});
  const TileMotion centre = best;
  line_step = 1;
  best_sum = tileDifference(planner, source_luma, area, best, line_step, UINT32_MAX);
  const int fine_across = coarse_across == across_step ? 0 : across_step;
  for (int my = -1; my <= 1; ++my)
    for (int mx = -fine_across; mx <= fine_across; mx += std::max(1, fine_across))
      if (my != 0 || mx != 0) tryMotion({centre.x + mx, centre.y + my});
  return true;
}

// How many copies deep the group that a copy brings to a group whose first byte comes from
// byte from of a page is: one more than the deepest of the (in screen 8, up to two) groups
// it reads.
uint8_t copiedDepth(const uint8_t* depth, int from) {
  const uint8_t deepest = std::max(depth[from / kGroupBytes], depth[(from + kGroupBytes - 1) / kGroupBytes]);
  return deepest < kDeepestCopyDepth ? static_cast<uint8_t>(deepest + 1) : kDeepestCopyDepth;
}

constexpr double kNoBound = 1.0e300;

double runStartTStates(bool open, bool previous_open) {
  return open && !previous_open ? kPlannedAddressTStates : 0.0;
}

// What the Z80 alone would do to make the tile whole in the hidden page as it is: the groups
// that are not whole by /hq's rule, and an address for every run of them on a line.
TileWriting hqTileWriting(const CopyPlanner& planner, const CopyFrame& frame,
                          const TileArea& area) {
  uint32_t errors[kGroupsPerTileRow];
  TileWriting writing;
  for (int line = 0; line < area.lines; ++line) {
    const int at = (area.y + line) * kScreenWidth + area.x;
    groupErrors(planner.screen8, frame.hidden + at, frame.rgb + at * kCanvasPixelBytes,
                kGroupsPerTileRow, errors);
    bool previous_open = false;
    for (int i = 0; i < kGroupsPerTileRow; ++i) {
      const uint32_t own_error = frame.target_error[at / kGroupBytes + i];
      const bool open = !groupIsWhole(errors[i], own_error);
      writing.error += open ? own_error : errors[i];
      if (open) writing.time += kGroupBytes * kPlannedByteTStates;
      writing.time += runStartTStates(open, previous_open);
      previous_open = open;
    }
  }
  return writing;
}

// The tile's groups as they would be were its bytes those of the page bytes moved by motion.
// depth is that page's record of copies; with through_copy the groups are one copy deeper
// than what they read (a copy still to run), else they are the page's own (a copy that has
// been applied). Returns the T-states that the Z80 would take to write the groups that may
// not stay, an address for every run of them on a line; it stops once they reach bound.
double readCopiedTile(const CopyPlanner& planner, const CopyFrame& frame, const uint8_t* bytes,
                      const uint8_t* depth, bool through_copy, const TileArea& area,
                      TileMotion motion, double bound, CopiedTile& tile) {
  tile.lines = area.lines;
  double time = 0.0;
  for (int line = 0; line < area.lines && time < bound; ++line) {
    const int at = (area.y + line) * kScreenWidth + area.x;
    const int from = at + motion.y * kScreenWidth + motion.x;
    const int first = line * kGroupsPerTileRow;
    groupErrors(planner.screen8, bytes + from, frame.rgb + at * kCanvasPixelBytes,
                kGroupsPerTileRow, tile.error + first);
    bool previous_open = false;
    for (int i = 0; i < kGroupsPerTileRow; ++i) {
      const int g = first + i;
      tile.own[g] = frame.target_error[at / kGroupBytes + i];
      const uint8_t copies = through_copy ? copiedDepth(depth, from + i * kGroupBytes)
                                          : depth[(from + i * kGroupBytes) / kGroupBytes];
      tile.may_stay[g] = copyIsWhole(tile.error[g], tile.own[g], copies);
      const bool open = !tile.may_stay[g];
      if (open) time += kGroupBytes * kPlannedByteTStates;
      time += runStartTStates(open, previous_open);
      previous_open = open;
    }
  }
  return time;
}

// The groups' added errors are ordered coarsely, by their bit length (a pass over the tile
// instead of a sort of its groups for every tile of every frame that copies): a group whose
// copy is no farther from the frame than the frame's own picture adds nothing.
constexpr int kAddedErrorClasses = 33;

int addedErrorClass(int64_t added) {
  return added <= 0 ? 0 : std::bit_width(static_cast<uint64_t>(added));
}

// Which groups of a copied tile stay as the copy leaves them (stays), so that the tile's
// error stays within error_bound: those that add the least error over the frame's own (by
// classes of twice the added error, in address order within a class), as long as they fit;
// the Z80 writes the others. Returns the T-states of that writing.
double keepCopiedGroups(const CopiedTile& tile, double error_bound, bool* stays) {
  const int groups = tile.lines * kGroupsPerTileRow;
  double class_error[kAddedErrorClasses] = {};
  double error = 0.0;
  for (int g = 0; g < groups; ++g) {
    error += tile.own[g];
    if (!tile.may_stay[g]) continue;
    const int64_t added = static_cast<int64_t>(tile.error[g]) - tile.own[g];
    class_error[addedErrorClass(added)] += static_cast<double>(added);
  }
  // The classes that stay whole, and how much of the error bound the next may still take.
  int whole_classes = 0;
  while (whole_classes < kAddedErrorClasses &&
         error + class_error[whole_classes] <= error_bound)
    error += class_error[whole_classes++];
  for (int g = 0; g < groups; ++g) {
    stays[g] = false;
    if (!tile.may_stay[g]) continue;
    const int64_t added = static_cast<int64_t>(tile.error[g]) - tile.own[g];
    const int added_class = addedErrorClass(added);
    stays[g] = added_class < whole_classes;
    if (added_class == whole_classes && error + static_cast<double>(added) <= error_bound) {
      stays[g] = true;
      error += static_cast<double>(added);
    }
  }
  double time = 0.0;
  for (int line = 0; line < tile.lines; ++line) {
    bool previous_open = false;
    for (int i = 0; i < kGroupsPerTileRow; ++i) {
      const bool open = !stays[line * kGroupsPerTileRow + i];
      if (open) time += kGroupBytes * kPlannedByteTStates;
      time += runStartTStates(open, previous_open);
      previous_open = open;
    }
  }
  return time;
}

// The copy of the tile from where choice says it lay. A copy within the hidden page runs
// away from where its source and destination overlap: upward when it comes from above,
// leftward when it comes from the left on the same lines, so that every byte is read before
// the copy writes over it.
BlockCommand tileCopyCommand(const CopyFrame& frame, const TileChoice& choice) {
  const TileArea area = tileArea(choice.tile);
  const TileMotion motion = choice.motion;
  const int source_page = choice.from_hidden ? frame.hidden_page : 1 - frame.hidden_page;
  BlockCommand command;
  command.kind = BlockCommandKind::Hmmm;
  command.nx = kCopyTileWidth;
  command.ny = area.lines;
  command.upward = choice.from_hidden && motion.y < 0;
  command.leftward = choice.from_hidden && motion.y == 0 && motion.x < 0;
  const int first_x = command.leftward ? area.x + kCopyTileWidth - 1 : area.x;
  const int first_line = command.upward ? area.y + area.lines - 1 : area.y;
  command.sx = first_x + motion.x;
  command.sy = source_page * kPage1FirstLine + first_line + motion.y;
  command.dx = first_x;
  command.dy = frame.hidden_page * kPage1FirstLine + first_line;
  return command;
}

// The copy that saves the tile the most writing, if any saves more than its start costs:
// from the page on screen where it lay there or where it is, or from the hidden page where
// it lay there (the picture before the last, which in screen 12 may have moved by a whole
// group where the last one moved by half of one).
//
// The places are compared by the writing that each leaves by the rule of each group alone
// (readCopiedTile), and only the best is held to the tile's error bound: stays tells which of
// its groups stay as the copy brings them.
bool chooseTileCopy(const CopyPlanner& planner, const CopyFrame& frame, int tile,
                    double& as_it_is, TileChoice& choice, bool* stays) {
  const TileArea area = tileArea(tile);
  const TileWriting hq = hqTileWriting(planner, frame, area);
  as_it_is = hq.time;
  if (as_it_is <= frame.start_tstates) return false;
  TileChoice best_choice;
  best_choice.tile = tile;
  best_choice.error_bound = copiedTileErrorBound(hq.error);
  const double error_bound = best_choice.error_bound;
  // The tile as the best place so far brings it, and the one being read.
  CopiedTile tiles[2];
  int best_tile = 0;
  double best = readCopiedTile(planner, frame, frame.shown, frame.shown_depth, true, area, {},
                               kNoBound, tiles[best_tile]);
  const auto consider = [&](bool from_hidden, TileMotion motion) {
    const double left =
        readCopiedTile(planner, frame, from_hidden ? frame.hidden : frame.shown,
                       from_hidden ? frame.hidden_depth : frame.shown_depth, true, area, motion,
                       best, tiles[1 - best_tile]);
    if (left >= best) return;
    best = left;
    best_tile = 1 - best_tile;
    best_choice.motion = motion;
    best_choice.from_hidden = from_hidden;
  };
  // Brightness finds about where the tile lay; the error that the Z80 would still have to
  // write decides among the places around there.
  // The place and its neighbours a line or (screen 8) a pixel away.
  constexpr TileMotion kAround[] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  const int around = planner.screen8 ? 5 : 3;
  const auto considerAround = [&](bool from_hidden, TileMotion centre) {
    for (int i = 0; i < around && best > 0.0; ++i) {
      const TileMotion motion{centre.x + kAround[i].x, centre.y + kAround[i].y};
      if ((motion.x == 0 && motion.y == 0) || !sourceInside(area, motion)) continue;
      consider(from_hidden, motion);
    }
  };
  TileMotion moved;
  findTileMotion(planner, planner.shown_luma.data(), area, true, moved);
  considerAround(false, moved);
  if (best > 0.0 && findTileMotion(planner, planner.hidden_luma.data(), area, false, moved))
    considerAround(true, moved);
  if (as_it_is - best - frame.start_tstates <= kLeastSavedShare * as_it_is) return false;
  // What the copy from the best place leaves the Z80 within the tile's error bound.
  const double saved =
      as_it_is - keepCopiedGroups(tiles[best_tile], error_bound, stays) - frame.start_tstates;
  if (saved <= kLeastSavedShare * as_it_is) return false;
  choice = best_choice;
  choice.saved = saved;
  choice.engine = static_cast<double>(
      blockCommandTStates(tileCopyCommand(frame, choice), frame.vdp_wait) + frame.start_tstates);
  return true;
}

// The copy's work on the hidden page's record and on its record of copies. The engine reads
// every byte of the source before it writes over it, so the copy is that of the source as it
// stood.
void applyCopy(const CopyFrame& frame, const TileChoice& choice) {
  const TileArea area = tileArea(choice.tile);
  const uint8_t* source = choice.from_hidden ? frame.hidden : frame.shown;
  const uint8_t* source_depth = choice.from_hidden ? frame.hidden_depth : frame.shown_depth;
  uint8_t lines[kCopyTileHeight][kCopyTileWidth];
  uint8_t depths[kCopyTileHeight][kGroupsPerTileRow];
  for (int line = 0; line < area.lines; ++line) {
    const int from = (area.y + line + choice.motion.y) * kScreenWidth + area.x + choice.motion.x;
    std::memcpy(lines[line], source + from, kCopyTileWidth);
    for (int i = 0; i < kGroupsPerTileRow; ++i)
      depths[line][i] = copiedDepth(source_depth, from + i * kGroupBytes);
  }
  for (int line = 0; line < area.lines; ++line) {
    const int at = (area.y + line) * kScreenWidth + area.x;
    std::memcpy(frame.hidden + at, lines[line], kCopyTileWidth);
    std::memcpy(frame.hidden_depth + at / kGroupBytes, depths[line], kGroupsPerTileRow);
  }
}

// Marks which groups of a copied tile stay and which the Z80 writes. A copy within the
// hidden page may read what a copy before it brought: its tile is judged again, by the tile's
// error bound, as the copies have left it.
void judgeCopiedTile(CopyPlanner& planner, const CopyFrame& frame, const TileChoice& choice,
                     bool* stays) {
  const TileArea area = tileArea(choice.tile);
  if (choice.from_hidden) {
    CopiedTile tile;
    readCopiedTile(planner, frame, frame.hidden, frame.hidden_depth, false, area, {}, kNoBound,
                   tile);
    keepCopiedGroups(tile, choice.error_bound, stays);
  }
  for (int line = 0; line < area.lines; ++line)
    for (int i = 0; i < kGroupsPerTileRow; ++i)
      planner.copied_group[(area.y + line) * kGroupsPerLine + area.x / kGroupBytes + i] =
          stays[line * kGroupsPerTileRow + i] ? CopiedGroup::Whole : CopiedGroup::Open;
}

// Marks the groups that command writes, and those of the hidden page that it reads: the
// Z80 may write none of them until it has ended. Commands are marked in the order they
// run, so each group keeps the last one that touches it.
void markGroups(CopyPlanner& planner, int x, int y, int width, int lines, int16_t command) {
  const int first = x / kGroupBytes;
  const int end = (x + width + kGroupBytes - 1) / kGroupBytes;
  for (int line = y; line < y + lines; ++line)
    std::fill(planner.command_of_group.begin() + line * kGroupsPerLine + first,
              planner.command_of_group.begin() + line * kGroupsPerLine + end, command);
}

void markTile(CopyPlanner& planner, const TileChoice& choice, int16_t command) {
  const TileArea area = tileArea(choice.tile);
  markGroups(planner, area.x, area.y, kCopyTileWidth, area.lines, command);
  if (choice.from_hidden)
    markGroups(planner, area.x + choice.motion.x, area.y + choice.motion.y, kCopyTileWidth,
               area.lines, command);
}

}  // namespace

void startCopyPlanner(CopyPlanner& planner, bool screen8) {
  planner.screen8 = screen8;
  planner.target_luma.assign(kVramImageBytes, 0);
  planner.shown_luma.assign(kVramImageBytes, 0);
  planner.hidden_luma.assign(kVramImageBytes, 0);
  planner.command_of_group.assign(kGroups, kNoCommand);
  planner.copied_group.assign(kGroups, CopiedGroup::None);
}

void forgetCopies(CopyPlanner& planner) {
  std::fill(planner.command_of_group.begin(), planner.command_of_group.end(), kNoCommand);
  std::fill(planner.copied_group.begin(), planner.copied_group.end(), CopiedGroup::None);
}

void planFrameCopies(CopyPlanner& planner, const CopyFrame& frame, CommandQueue& queue) {
  clearCommandQueue(queue);
  forgetCopies(planner);
  makeLuma(planner.screen8, frame.target.data(), planner.target_luma.data());
  makeLuma(planner.screen8, frame.shown, planner.shown_luma.data());
  makeLuma(planner.screen8, frame.hidden, planner.hidden_luma.data());
  TileChoice choices[kCopyTiles];
  // Per tile: which groups stay as its copy brings them.
  bool stays[kCopyTiles][kTileGroups];
  int count = 0;
  // What the Z80 would write without copies.
  double writing = 0.0;
  for (int tile = 0; tile < kCopyTiles; ++tile) {
    double as_it_is = 0.0;
    if (chooseTileCopy(planner, frame, tile, as_it_is, choices[count], stays[tile])) ++count;
    writing += as_it_is;
  }
  // The most writing saved per engine T-state first, as long as the copies end in time and
  // the engine has less to do than the Z80: beyond that the Z80 would wait for the copies.
  std::sort(choices, choices + count, [](const TileChoice& a, const TileChoice& b) {
    return a.saved * b.engine > b.saved * a.engine;
  });
  double engine = 0.0;
  int taken = 0;
  for (int i = 0; i < count && engine < writing; ++i) {
    if (engine + choices[i].engine > frame.engine_time) continue;
    engine += choices[i].engine;
    writing -= choices[i].saved;
    choices[taken++] = choices[i];
  }
  // The copies run in address order, so that the Z80, which writes in that order too, finds
  // the tiles done one after the other.
  std::sort(choices, choices + taken,
            [](const TileChoice& a, const TileChoice& b) { return a.tile < b.tile; });
  for (int i = 0; i < taken; ++i) {
    queue.commands.push_back(tileCopyCommand(frame, choices[i]));
    markTile(planner, choices[i], static_cast<int16_t>(i));
    applyCopy(frame, choices[i]);
  }
  for (int i = 0; i < taken; ++i)
    judgeCopiedTile(planner, frame, choices[i], stays[choices[i].tile]);
}
