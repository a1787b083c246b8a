#include "encoder/copy_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "encoder/hq_encoder.h"
#include "picture/canvas_painting.h"
#include "picture/colour_error.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/yjk_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTextureWidth = 320;
constexpr int kTextureHeight = 260;
constexpr int kTextureLeft = 32;
constexpr int kTextureTop = 24;

// A canvas cut from a fixed texture of coarse blocks (colour groups of one colour, so that
// the picture's own error is small), its top left corner moved by (x, y).
std::unique_ptr<Canvas> cutCanvas(int x, int y) {
  std::mt19937 random(11);
  std::vector<Rgb> blocks((kTextureWidth / 4) * (kTextureHeight / 2));
  for (auto& b : blocks) b = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random())};
  auto canvas = std::make_unique<Canvas>();
  for (int row = 0; row < kScreenHeight; ++row)
    for (int column = 0; column < kScreenWidth; ++column) {
      const int tx = kTextureLeft + column + x;
      const int ty = kTextureTop + row + y;
      const Rgb& b = blocks[(ty / 2) * (kTextureWidth / 4) + tx / 4];
      uint8_t* pixel = canvas->bytes.data() + row * kCanvasRowBytes + column * kCanvasPixelBytes;
      pixel[0] = b.red;
      pixel[1] = b.green;
      pixel[2] = b.blue;
    }
  return canvas;
}

struct PlanFixture {
  bool screen8 = false;
  std::unique_ptr<Canvas> shown_canvas;
  std::unique_ptr<Canvas> canvas;
  Bytes shown = Bytes(kPictureBufferBytes, 0);
  Bytes target = Bytes(kPictureBufferBytes, 0);
  Bytes hidden = Bytes(kPictureBufferBytes, 0);
  std::vector<uint32_t> target_error = std::vector<uint32_t>(kVramImageBytes / 4);
  Bytes hidden_depth = Bytes(kVramImageBytes / 4, 0);
  Bytes shown_depth = Bytes(kVramImageBytes / 4, 0);
  CopyPlanner planner;
  CommandQueue queue;

  // The picture on screen at (0, 0) of the texture, the frame at (x, y); the hidden page
  // black.
  PlanFixture(bool mode_8, int x, int y) : screen8(mode_8) {
    buildYjkTable();
    shown_canvas = cutCanvas(0, 0);
    canvas = cutCanvas(x, y);
    convert(*shown_canvas, shown);
    convert(*canvas, target);
    groupErrors(screen8, target.data(), canvas->bytes.data(), kVramImageBytes / 4,
                target_error.data());
    startCopyPlanner(planner, screen8);
  }
  void convert(const Canvas& from, Bytes& to) {
    VramImage out(to.data(), kVramImageBytes);
    screen8 ? convertHqScreen8(from, out) : convertHqScreen12(from, out);
  }
  void plan(double engine_time) {
    CopyFrame frame{.hidden = hidden.data(),
                    .shown = shown.data(),
                    .hidden_depth = hidden_depth.data(),
                    .shown_depth = shown_depth.data(),
                    .hidden_page = 1,
                    .target = PictureBuffer(target.data(), kPictureBufferBytes),
                    .rgb = canvas->bytes.data(),
                    .target_error = target_error.data(),
                    .engine_time = engine_time,
                    .start_tstates = 400};
    planFrameCopies(planner, frame, queue);
  }
};

// A picture moved on screen: the tiles whose picture lay on the page are copied from where
// it lay, and the hidden page's record then holds the frame there. (The hidden page is
// black, so the tiles at the edge get copies from elsewhere that bring them closer.) The
// copies stop where the engine has as much to do as the Z80 has left: about half of the
// tiles, since a copy takes the engine about as long as the tile takes the Z80. A picture
// moved a little beyond the search's reach is found too: its blocks half overlap the place
// at the edge of the reach on the lines that the coarse grid reads.
TEST(CopyPlan, MovedPictureIsCopiedFromWhereItLay) {
  const struct Case {
    bool screen8;
    int x;
    int y;
  } kCases[] = {{false, 4, 3},  {false, -8, -5}, {true, 3, -2},  {true, -5, 7},
                {false, 4, 13}, {false, -8, 13}, {true, 14, 3},  {true, -14, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.screen8 ? "screen 8 " : "screen 12 ") << c.x << ","
                                    << c.y);
    PlanFixture f(c.screen8, c.x, c.y);
    f.plan(1.0e9);
    int tiles_inside = 0;
    for (int tile = 0; tile < kCopyTileColumns * kCopyTileRows; ++tile) {
      const int x = tile % kCopyTileColumns * kCopyTileWidth + c.x;
      const int y = tile / kCopyTileColumns * kCopyTileHeight + c.y;
      tiles_inside += x >= 0 && x + kCopyTileWidth <= kScreenWidth && y >= 0 &&
                      y + std::min(kCopyTileHeight, kScreenHeight - (y - c.y)) <= kScreenHeight;
    }
    int copied_from_where_they_lay = 0;
    for (size_t i = 0; i < f.queue.commands.size(); ++i) {
      const BlockCommand& command = f.queue.commands[i];
      EXPECT_EQ(BlockCommandKind::Hmmm, command.kind);
      EXPECT_EQ(kCopyTileWidth, command.nx);
      // Into a tile of the hidden page, page 1.
      EXPECT_GE(command.dy, kPage1FirstLine);
      EXPECT_EQ(0, (command.dy - kPage1FirstLine) % kCopyTileHeight);
      EXPECT_EQ(0, command.dx % kCopyTileWidth);
      const int source_x = command.dx + c.x;
      const int source_y = command.dy - kPage1FirstLine + c.y;
      if (source_x < 0 || source_x + command.nx > kScreenWidth || source_y < 0 ||
          source_y + command.ny > kScreenHeight)
        continue;
      ++copied_from_where_they_lay;
      EXPECT_EQ(source_x, command.sx);
      EXPECT_EQ(source_y, command.sy);
      if (i > 0) {
        const BlockCommand& before = f.queue.commands[i - 1];
        EXPECT_LT(before.dy * 256 + before.dx, command.dy * 256 + command.dx);
      }
      for (int line = 0; line < command.ny; ++line) {
        const int at = (command.dy - kPage1FirstLine + line) * kScreenWidth + command.dx;
        ASSERT_TRUE(std::equal(f.hidden.begin() + at, f.hidden.begin() + at + command.nx,
                               f.target.begin() + at));
        EXPECT_EQ(static_cast<int16_t>(i), f.planner.command_of_group[at / 4]);
      }
    }
    EXPECT_GE(copied_from_where_they_lay, tiles_inside / 2);
    EXPECT_LE(f.queue.commands.size(), kCopyTileColumns * kCopyTileRows * 2 / 3);
  }
}

// The engine's time is a budget: the copies end in it. A hidden page that holds the frame
// already needs no copy.
TEST(CopyPlan, CopiesFitTheEnginesTimeAndOnlyWhereTheyPay) {
  PlanFixture f(false, 4, 2);
  const double one_copy =
      static_cast<double>(blockCommandTStates(
          BlockCommand{.nx = kCopyTileWidth, .ny = kCopyTileHeight}, kVdpWait)) +
      400;
  f.plan(3.5 * one_copy);
  EXPECT_EQ(3u, f.queue.commands.size());
  int marked = 0;
  for (const int16_t command : f.planner.command_of_group) marked += command != kNoCommand;
  EXPECT_EQ(3 * kCopyTileWidth * kCopyTileHeight / 4, marked);

  PlanFixture same(false, 4, 2);
  same.hidden = same.target;
  same.plan(1.0e9);
  EXPECT_TRUE(same.queue.commands.empty());
}

}  // namespace

namespace {

// A copied group is one copy deeper than the deepest group its copy read (in screen 8 a copy
// that moves by part of a group reads two), up to the deepest the record counts.
TEST(CopyPlan, CopiedGroupsAreOneCopyDeeperThanWhatTheyRead) {
  const struct Case {
    bool screen8;
    int x;
    uint8_t left;
    uint8_t right;
    uint8_t copied;
  } kCases[] = {{false, 4, 0, 0, 1},
                {false, -8, 3, 3, 4},
                {true, 3, 2, 5, 6},
                {true, -5, kDeepestCopyDepth, 0, kDeepestCopyDepth}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.screen8 ? "screen 8 " : "screen 12 ") << c.x);
    PlanFixture f(c.screen8, c.x, 0);
    // Groups alternate between two depths along every line.
    for (size_t g = 0; g < f.shown_depth.size(); ++g) f.shown_depth[g] = g % 2 ? c.right : c.left;
    f.plan(1.0e9);
    ASSERT_FALSE(f.queue.commands.empty());
    for (const BlockCommand& command : f.queue.commands) {
      if (command.sy >= kPage1FirstLine) continue;
      const int at = (command.dy - kPage1FirstLine) * kScreenWidth + command.dx;
      const bool spans_two = command.sx % 4 != 0;
      const uint8_t expected = spans_two || c.left == c.right
                                   ? c.copied
                                   : static_cast<uint8_t>(
                                         std::min(int{kDeepestCopyDepth},
                                                  ((command.sx / 4) % 2 ? c.right : c.left) + 1));
      EXPECT_EQ(expected, f.hidden_depth[at / 4]);
    }
  }
}

// The hidden page holds the picture before the last, moved by a whole colour group; the page
// on screen the last, moved by half of one. In screen 12 only the hidden page's picture can
// be copied from where it lay, within that page: every copy must run so that it reads its
// bytes before it writes over them. The engine, running the planned commands one after
// another, makes the page that the plan recorded.
TEST(CopyPlan, PlannedPageIsWhatTheEngineMakes) {
  const struct Case {
    int x;
    int y;
  } kCases[] = {{4, 0}, {-4, 0}, {-4, -2}, {4, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    PlanFixture f(false, c.x, c.y);
    const auto last = cutCanvas(c.x / 2, c.y / 2);
    const auto before_last = cutCanvas(0, 0);
    f.convert(*last, f.shown);
    f.convert(*before_last, f.hidden);
    std::vector<uint8_t> vram(0x20000, 0);
    std::copy_n(f.shown.begin(), kVramImageBytes, vram.begin());
    std::copy_n(f.hidden.begin(), kVramImageBytes, vram.begin() + 0x10000);
    f.plan(1.0e9);
    int from_hidden = 0;
    int leftward = 0;
    int upward = 0;
    for (const BlockCommand& command : f.queue.commands) {
      from_hidden += command.sy >= kPage1FirstLine;
      leftward += command.leftward;
      upward += command.upward;
      runBlockCommand(command, vram.data());
    }
    EXPECT_GE(from_hidden, 10);
    EXPECT_EQ(c.y == 0 && c.x < 0, leftward > 0);
    EXPECT_EQ(c.y < 0, upward > 0);
    EXPECT_TRUE(std::equal(f.hidden.begin(), f.hidden.begin() + kVramImageBytes,
                           vram.begin() + 0x10000));
  }
}

}  // namespace

namespace {

// Grain over the canvas: every colour level moved by up to amplitude either way.
void addGrain(Canvas& canvas, int amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(-amplitude, amplitude);
  for (uint8_t& level : canvas.bytes)
    level = static_cast<uint8_t>(std::clamp(level + step(random), 0, 255));
}

// A copied tile ends, after the Z80 writes the groups that the plan leaves open, no farther
// from the frame than copiedTileErrorBound allows against the Z80's writing alone (into the
// black hidden page: every group open, the frame's own picture). A clean move is copied, and
// its groups stay as the copy brings them; a last picture with grain that the frame does not
// have would bring its grain along, and is not copied (in screen 8 grain must pass the steps
// of its 3-3-2 levels to be seen at all).
TEST(CopyPlan, CopiedTilesEndAsCloseAsTheZ80WouldLeaveThem) {
  const struct Case {
    bool screen8;
    int x;
    int y;
    int grain;
    bool copied;
  } kCases[] = {{false, 4, 2, 0, true},
                {true, 3, -2, 0, true},
                {false, 4, 2, 14, false},
                {true, 3, -2, 40, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.screen8 ? "screen 8 " : "screen 12 ") << c.x << ","
                                    << c.y << " grain " << c.grain);
    PlanFixture f(c.screen8, c.x, c.y);
    if (c.grain > 0) {
      addGrain(*f.shown_canvas, c.grain, 5);
      f.convert(*f.shown_canvas, f.shown);
    }
    const Bytes hidden_before = f.hidden;
    f.plan(1.0e9);
    EXPECT_EQ(c.copied, !f.queue.commands.empty());
    std::vector<uint32_t> before(kVramImageBytes / 4);
    std::vector<uint32_t> after(kVramImageBytes / 4);
    groupErrors(c.screen8, hidden_before.data(), f.canvas->bytes.data(), kVramImageBytes / 4,
                before.data());
    groupErrors(c.screen8, f.hidden.data(), f.canvas->bytes.data(), kVramImageBytes / 4,
                after.data());
    int staying_groups = 0;
    int copied_groups = 0;
    for (const BlockCommand& command : f.queue.commands) {
      double alone = 0.0;
      double copied = 0.0;
      int staying = 0;
      for (int line = 0; line < command.ny; ++line)
        for (int i = 0; i < kCopyTileWidth / 4; ++i) {
          const int g = ((command.dy - kPage1FirstLine + line) * kScreenWidth + command.dx) / 4 + i;
          const uint32_t own_error = f.target_error[g];
          alone += groupIsWhole(before[g], own_error) ? before[g] : own_error;
          ASSERT_NE(CopiedGroup::None, f.planner.copied_group[g]);
          const bool stays = f.planner.copied_group[g] == CopiedGroup::Whole;
          staying += stays;
          copied += stays ? after[g] : own_error;
        }
      EXPECT_LE(copied, copiedTileErrorBound(alone));
      staying_groups += staying;
      copied_groups += command.ny * kCopyTileWidth / 4;
    }
    // A clean move brings nearly every group as the frame has it.
    if (c.grain == 0) {
      EXPECT_GE(staying_groups, copied_groups * 3 / 4);
    }
  }
}

}  // namespace
