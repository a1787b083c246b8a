#include "media/frame_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The movie frames that each frame of a video fills, for frames falling on the given movie
/// frames (the last frame lasting up to its own), from first_wanted on.
std::vector<MovieFrameChoice> chooseAll(const std::vector<int64_t>& slots, int64_t first_wanted) {
  FrameSelection selection;
  selection.first_wanted = first_wanted;
  std::vector<MovieFrameChoice> choices;
  for (size_t i = 0; i < slots.size(); ++i) {
    const int64_t next = i + 1 < slots.size() ? slots[i + 1] : slots[i] + 1;
    choices.push_back(chooseMovieFrames(selection, next));
  }
  return choices;
}

std::string describe(const std::vector<MovieFrameChoice>& choices) {
  std::string text;
  for (const MovieFrameChoice& choice : choices)
    text += std::to_string(choice.first) + "x" + std::to_string(choice.count) + " ";
  return text;
}

TEST(FrameSelection, RepeatsAndSkipsFramesAsTheFpsFilterDoes) {
  struct Case {
    const char* name;
    std::vector<int64_t> slots;
    int64_t first_wanted;
    const char* expected;  // first movie frame x count, per frame
  } const kCases[] = {
      {"one frame per movie frame", {0, 1, 2, 3}, 0, "0x1 1x1 2x1 3x1 "},
      {"half the rate: each frame twice", {0, 2, 4}, 0, "0x2 2x2 4x1 "},
      {"twice the rate: every other frame", {0, 0, 1, 1, 2}, 0, "0x0 0x1 1x0 1x1 2x1 "},
      {"a late first frame fills the movie from its start", {3, 4}, 0, "0x4 4x1 "},
      {"a frame that goes back is skipped", {0, 1, 5, 3, 4}, 0, "0x1 1x4 5x0 5x0 5x0 "},
      {"a frame far ahead: the one before lasts", {0, 1, 40}, 0, "0x1 1x39 40x1 "},
      {"from a start frame on", {0, 1, 2, 3, 4}, 2, "2x0 2x0 2x1 3x1 4x1 "},
      {"a frame across the start frame fills from there", {0, 3, 5}, 2, "2x1 3x2 5x1 "},
      {"no movie frame after the start", {0, 1}, 5, "5x0 5x0 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(chooseAll(c.slots, c.first_wanted)), c.expected);
  }
}

}  // namespace
