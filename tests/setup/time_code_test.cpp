/*
 * Checks the reading of times given as seconds, minutes or hours with colons between, and the
 * writing of a length in that form. The reader reports failure by its result and by a message on
 * standard error, so both are checked, and a successful read must print nothing.
 */
#include "setup/time_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(TimeCode, ReadsEveryForm) {
  // Each field counts with its own sign: -1:30 is -60 + 30 = -30, while -0:30 is 30 because -0 is
  // just 0. Fields may exceed 59, so 1:75:00 is 3600 + 4500 = 8100.
  struct Case {
    const wchar_t* text;
    double seconds;
  } const kCases[] = {
      {L"90", 90.0},          {L"1:30.5", 90.5},   {L"01:02:03.25", 3723.25},
      {L"0:90", 90.0},        {L"1:75:00", 8100.0}, {L"12abc", 12.0},
      {L"1: 30", 90.0},       {L"-1:30", -30.0},   {L"-0:30", 30.0},
      {L"-1", -1.0},          {L"-1:59", -1.0},    {L" 2.5e1", 25.0},
      {L"+.5", 0.5},          {L"7.", 7.0},        {L"1e", 1.0},
      {L"2E+1x", 20.0},       {L"0x10", 0.0},      {L"0:0x10", 0.0},
      {L"\t1:\n2:3", 3723.0},
      // Integers beyond the int range are held at its limits.
      {L"4294967296:0:0", 2147483647.0 * 3600.0},
      {L"-99999999999:0", -2147483648.0 * 60.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text " << std::string(c.text, c.text + wcslen(c.text)));
    double seconds = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(parseTimeCode(c.text, &seconds));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Exact comparison works because all these values have an exact binary form.
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST(TimeCode, RefusesMalformedTextWithItsFormsMessage) {
  struct Case {
    const wchar_t* text;
    // The number of colons picks the message, whatever the fields hold: 1:inf gets the mm:ss.ff
    // one, and three colons match no form.
    const char* message;
  } const kCases[] = {
      {L"", "Invalid time format. Use ss.ff\n"},
      {L"abc", "Invalid time format. Use ss.ff\n"},
      {L"inf", "Invalid time format. Use ss.ff\n"},
      {L"nan", "Invalid time format. Use ss.ff\n"},
      {L".", "Invalid time format. Use ss.ff\n"},
      {L"-", "Invalid time format. Use ss.ff\n"},
      {L"1:inf", "Invalid time format. Use mm:ss.ff\n"},
      {L"1:", "Invalid time format. Use mm:ss.ff\n"},
      {L"1 :30", "Invalid time format. Use mm:ss.ff\n"},
      {L"1.5:30", "Invalid time format. Use mm:ss.ff\n"},
      {L"a:b:c", "Invalid time format. Use hh:mm:ss.ff\n"},
      {L"1:2:", "Invalid time format. Use hh:mm:ss.ff\n"},
      {L"1:2:3:4", "Invalid time format.\n"},
      {L":::", "Invalid time format.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    double seconds = 7.0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parseTimeCode(c.text, &seconds));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// A length written as "/ss" takes it, and read back to a time no later than the length.
TEST(TimeCode, WritesALengthAsATimeCode) {
  const struct Case {
    double seconds;
    const wchar_t* text;
  } kCases[] = {
      {0.0, L"00:00:00.00"},       {14.0, L"00:00:14.00"},     {14.999, L"00:00:14.99"},
      {59.5, L"00:00:59.50"},      {3725.25, L"01:02:05.25"},  {7200.0, L"02:00:00.00"},
      {360000.0, L"100:00:00.00"}, {-3.0, L"00:00:00.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(timeCodeText(c.seconds), c.text);
    double read = -1.0;
    ASSERT_TRUE(parseTimeCode(c.text, &read));
    // Hundredths are cut off, not rounded: 14.999 becomes 14.99. A negative length is written as
    // zero, hence the max.
    EXPECT_LE(read, std::max(c.seconds, 0.0));
    EXPECT_GT(read, c.seconds - 0.01);
  }
}
