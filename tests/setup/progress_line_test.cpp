#include "setup/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressLine, TellsTheShareTheTimeSpentAndTheTimeLeft) {
  const struct Case {
    double share;
    double elapsed_seconds;
    const char* text;
  } kCases[] = {
      {0.412, 5.0, "   41.2%  elapsed  0:00:05  left  0:00:07"},
      {0.5, 3725.9, "   50.0%  elapsed  1:02:05  left  1:02:05"},
      {1.0, 61.0, "  100.0%  elapsed  0:01:01  left  0:00:00"},
      // Rounded down: only the end is 100 %.
      {0.99999, 10.0, "   99.9%  elapsed  0:00:10  left  0:00:00"},
      // An input that is longer than it told: done is done.
      {1.25, 10.0, "  100.0%  elapsed  0:00:10  left  0:00:00"},
      // Nothing done yet: no pace to go by.
      {0.0, 2.0, "    0.0%  elapsed  0:00:02  left  -:--:--"},
      // Times beyond two digits of hours show as the longest.
      {0.0001, 3600.0, "    0.0%  elapsed  1:00:00  left 99:59:59"},
      // A length that the input does not tell: no share and no time left.
      {kShareUnknown, 61.0, "  elapsed  0:01:01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    char text[kProgressTextBytes];
    const int length = formatProgress(text, c.share, c.elapsed_seconds);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
  }
}

// Into a file or a pipe nothing of the progress is written.
TEST(ProgressLine, WritesNothingOffATerminal) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ProgressLine progress;
  startProgress(progress, file);
  EXPECT_FALSE(progress.live);
  showProgress(progress, file, 10, 0.5);
  clearProgress(progress, file);
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
}

}  // namespace
