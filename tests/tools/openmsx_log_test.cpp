/*
 * Checks the reader of openMSX harness logs by writing small texts to a temporary file and reading
 * them back. A table of texts settles which lines are accepted and which error a refused one
 * gives. Two of its texts are then read again to compare the parsed fields, and a path with no
 * file covers the failure to open.
 */
#include "openmsx_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each call overwrites the same file, so a log has to be read before the next call.
std::string writeLog(const std::string& text) {
  const std::string path = testing::TempDir() + "openmsx_log_test.txt";
  FILE* file = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), file);
  std::fclose(file);
  return path;
}

TEST(OpenMsxLog, ReadsTheHarnessLinesAndRefusesOthers) {
  struct Case {
    const char* text;
    const char* error;  // after the path; null when the log reads
  } const kCases[] = {
      {"s 0 128 54788\nf 1075234 63 217209\nr 9500 171\ne 3225772 491786\n", nullptr},
      {"t 9000000 60000\n", nullptr},
      {"v 0 315 334398 64\n", nullptr},
      {"g 25 8\n", nullptr},
      {"v 0 315\n", ":1: not a line of the harness: v 0 315"},
      // S#2 goes with the place in the field.
      {"v 0 315 334398\n", ":1: not a line of the harness: v 0 315 334398"},
      {"s 0 128\n", ":1: not a line of the harness: s 0 128"},
      {"s 0 128 54788\nx 1 2 3\n", ":2: not a line of the harness: x 1 2 3"},
      {"f1 2 3\n", ":1: not a line of the harness: f1 2 3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string path = writeLog(c.text);
    OpenMsxLog log;
    std::string error;
    const bool read = readOpenMsxLog(path, log, error);
    EXPECT_EQ(read, c.error == nullptr);
    if (c.error) {
      // The number after the path counts lines from 1: a good first line and a bad second give
      // ":2:".
      EXPECT_EQ(error, path + c.error);
    }
  }
  OpenMsxLog log;
  std::string error;
  ASSERT_TRUE(readOpenMsxLog(writeLog(kCases[0].text), log, error));
  // ASSERT ends the test on a wrong size, since the next lines index element 0.
  ASSERT_EQ(log.samples.size(), 1u);
  EXPECT_EQ(log.samples[0].value, 128);
  EXPECT_EQ(log.samples[0].reads, 54788);
  ASSERT_EQ(log.flips.size(), 1u);
  EXPECT_EQ(log.flips[0].time, 1075234);
  EXPECT_EQ(log.flips[0].value, 63);
  ASSERT_EQ(log.routines.size(), 1u);
  // The address is read as hexadecimal: the text's 9500 is 0x9500, or 38144 in decimal.
  EXPECT_EQ(log.routines[0].address, 0x9500);
  EXPECT_EQ(log.routines[0].tstates, 171);
  EXPECT_TRUE(log.ended);
  EXPECT_EQ(log.end_time, 3225772);
  EXPECT_EQ(log.end_reads, 491786);
  OpenMsxLog field_log;
  ASSERT_TRUE(readOpenMsxLog(writeLog(kCases[2].text), field_log, error));
  ASSERT_EQ(field_log.fields.size(), 1u);
  EXPECT_EQ(field_log.fields[0].cycle, 334398);
  EXPECT_EQ(field_log.fields[0].status_2, kStatus2VerticalRetrace);
  EXPECT_FALSE(readOpenMsxLog(testing::TempDir() + "no-such-log.txt", log, error));
  EXPECT_EQ(error, "cannot open '" + testing::TempDir() +
                       "no-such-log.txt': No such file or directory");
}

}  // namespace
