#include "setup/time_code.h"

#include <gtest/gtest.h>

#include <string>

TEST(TimeCode, ReadsEveryForm) {
  struct Case {
    const wchar_t* text;
    double seconds;
  } const kCases[] = {
      {L"90", 90.0},          {L"1:30.5", 90.5},   {L"01:02:03.25", 3723.25},
      {L"0:90", 90.0},        {L"1:75:00", 8100.0}, {L"12abc", 12.0},
      {L"1: 30", 90.0},       {L"-1:30", -30.0},   {L"-0:30", 30.0},
      {L"-1", -1.0},          {L"-1:59", -1.0},    {L" 2.5e1", 25.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text " << std::string(c.text, c.text + wcslen(c.text)));
    double seconds = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(parseTimeCode(c.text, &seconds));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST(TimeCode, RefusesMalformedTextWithItsFormsMessage) {
  struct Case {
    const wchar_t* text;
    const char* message;
  } const kCases[] = {
      {L"", "Invalid time format. Use ss.ff\n"},
      {L"abc", "Invalid time format. Use ss.ff\n"},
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
