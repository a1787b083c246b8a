#include "qvnplay/play_options.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayOptions, ReadsTheMovieAndEveryOption) {
  PlayOptions o;
  std::wstring message;
  const std::vector<std::wstring> args = {L"/out", L"p.mp4", L"M.QVN", L"/report", L"r.txt",
                                          L"/png", L"0,12,3", L"/wav", L"/s.wav", L"/x2"};
  ASSERT_EQ(parsePlayOptions(args, o, message), ParseOutcome::Run);
  EXPECT_EQ(o.movie_path, L"M.QVN");
  EXPECT_EQ(o.preview_path, L"p.mp4");
  EXPECT_EQ(o.report_path, L"r.txt");
  EXPECT_EQ(o.wav_path, L"/s.wav");  // a value may begin with "/"
  EXPECT_EQ(o.png_frames, (std::vector<int64_t>{0, 12, 3}));
  EXPECT_TRUE(o.double_size);

  ASSERT_EQ(parsePlayOptions({L"/home/u/M.QVN"}, o, message), ParseOutcome::Run);
  EXPECT_EQ(o.movie_path, L"/home/u/M.QVN");  // an absolute path, not an option
}

TEST(PlayOptions, RefusesWhatItCannotRead) {
  struct Case {
    std::vector<std::wstring> args;
    ParseOutcome outcome;
    std::wstring message;
  } const kCases[] = {
      {{}, ParseOutcome::Usage, L""},
      {{L"/x2"}, ParseOutcome::Usage, L""},
      {{L"m.qvn", L"/X2"}, ParseOutcome::Invalid, L"invalid option: /X2\n"},
      {{L"m.qvn", L"/"}, ParseOutcome::Invalid, L"invalid option: /\n"},
      {{L"m.qvn", L"/png", L"1,,2"}, ParseOutcome::Invalid, L"invalid frame list for /png: 1,,2\n"},
      {{L"m.qvn", L"/png", L"-1"}, ParseOutcome::Invalid, L"invalid frame list for /png: -1\n"},
      {{L"m.qvn", L"/png", L"99999999999"}, ParseOutcome::Invalid, L"invalid frame list for /png: 99999999999\n"},
      {{L"m.qvn", L"/out"}, ParseOutcome::Invalid, L"the last option has no value\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args.size()));
    PlayOptions o;
    std::wstring message;
    EXPECT_EQ(parsePlayOptions(c.args, o, message), c.outcome);
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
