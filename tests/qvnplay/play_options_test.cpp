/*
 * Checks how parsePlayOptions turns a command line into a PlayOptions and one of three outcomes:
 * Run with the fields filled in, Usage with no message, or Invalid with a message for the user.
 * Most tests walk a table of argument lists, and each row gets a fresh PlayOptions and message, so
 * no row depends on the one before. The tables cover the /png list, the /compare group and the
 * refusals in turn. The file names that pngTimeStillName builds are checked next to the times that
 * the list yields.
 */
#include "qvnplay/play_options.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayOptions, ReadsTheMovieAndEveryOption) {
  PlayOptions o;
  std::wstring message;
  // The movie is the word that is neither an option nor an option's value, so it may stand
  // anywhere: here it follows the value of /out. The model is given in small letters and must
  // still be found.
  const std::vector<std::wstring> args = {L"/out", L"p.mp4", L"M.QVN", L"/report", L"r.txt",
                                          L"/png", L"0,12,3", L"/wav", L"/s.wav", L"/x2",
                                          L"/msx", L"fs-a1fx", L"/50hz"};
  // An ASSERT, because the fields below only mean something after Run.
  ASSERT_EQ(parsePlayOptions(args, o, message), ParseOutcome::Run);
  EXPECT_EQ(o.movie_path, L"M.QVN");
  EXPECT_EQ(o.preview_path, L"p.mp4");
  EXPECT_EQ(o.report_path, L"r.txt");
  EXPECT_EQ(o.wav_path, L"/s.wav");  // a value may begin with "/"
  EXPECT_EQ(o.png_frames, (std::vector<int64_t>{0, 12, 3}));
  EXPECT_TRUE(o.double_size);
  ASSERT_NE(o.msx_model, nullptr);
  EXPECT_EQ(std::wstring(o.msx_model->name), L"FS-A1FX");
  EXPECT_EQ(o.video_field, k50HzField);
  // The default is the other field rate, so the 50 Hz result above can only come from the option.
  EXPECT_EQ(PlayOptions{}.video_field, k60HzField);

  // The same PlayOptions is filled a second time, but only the movie's path and the comparison are
  // checked after this call. Nothing here tells whether the other options of the first call are
  // kept or reset.
  ASSERT_EQ(parsePlayOptions({L"/home/u/M.QVN"}, o, message), ParseOutcome::Run);
  EXPECT_EQ(o.movie_path, L"/home/u/M.QVN");  // an absolute path, not an option
  EXPECT_FALSE(o.compare.requested);
}

// An entry of /png with a colon or a decimal point is a time code, read as /ss reads it, to
// the millisecond; digits alone are a frame shown.
TEST(PlayOptions, TellsTimeCodesFromFramesInThePngList) {
  // Frames and times go into two separate lists, each in the order typed and unsorted:
  // "1:30.5,0,01:02:03.25" gives frame 0 and the times 60 + 30.5 s = 90500 ms and 3600 + 120 +
  // 3.25 s = 3723250 ms. Times are rounded to the nearest millisecond, not cut: 0.0004 s becomes 0
  // and 0.0006 s becomes 1.
  const struct Case {
    const wchar_t* list;
    std::vector<int64_t> frames;
    std::vector<int64_t> times_ms;
  } kCases[] = {
      {L"0:05", {}, {5000}},
      {L"5", {5}, {}},
      {L"5.0,5", {5}, {5000}},
      {L"1:30.5,0,01:02:03.25", {0}, {90500, 3723250}},
      {L".25,0:00.0004,0:0.0006", {}, {250, 0, 1}},
      {L"0:90", {}, {90000}},  // the parts have no range, as in /ss
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.frames));
    PlayOptions o;
    std::wstring message;
    ASSERT_EQ(parsePlayOptions({L"M.QVN", L"/png", c.list}, o, message), ParseOutcome::Run);
    EXPECT_EQ(o.png_frames, c.frames);
    EXPECT_EQ(o.png_times_ms, c.times_ms);
  }
  // The name holds whole seconds, not split into minutes or hours, and three decimals padded with
  // zeros, so 7 ms gives 0.007 and not 0.7.
  EXPECT_EQ(pngTimeStillName(5000), "time_5.000s.png");
  EXPECT_EQ(pngTimeStillName(3723250), "time_3723.250s.png");
  EXPECT_EQ(pngTimeStillName(7), "time_0.007s.png");
}

TEST(PlayOptions, ReadsTheComparisonAsTheConverterReadsItsOptions) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    // Filled by position, so the rows depend on the order in which CompareOptions declares its
    // fields. Fields that a row leaves out take the struct's own defaults, which is how the first
    // row checks those defaults.
    CompareOptions expected;
  } const kCases[] = {
      {"defaults", {L"M.QVN", L"/compare", L"/v/in.mp4"}, {true, L"/v/in.mp4"}},
      {"every option",
       {L"/compare", L"in.mp4", L"/scale", L"50", L"/size", L",,160,,120,7", L"/a", L"/start",
        L"12abc", L"/ss", L"1:30.5", L"/vf", L"/crop=100:50", L"/loud", L"M.QVN"},
       {true, L"in.mp4", 0.5, 160, 120, true, 12, 90.5, L"/crop=100:50", true}},
      // Above 100 % the scale is ignored; a later option replaces an earlier one.
      {"scale above 100", {L"M.QVN", L"/compare", L"in.mp4", L"/scale", L"40", L"/scale", L"150"},
       {true, L"in.mp4", 0.4}},
      {"size -1 computes the size", {L"M.QVN", L"/compare", L"in.mp4", L"/size", L"-1,50"},
       {true, L"in.mp4", 1.0, -1, 50}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PlayOptions o;
    std::wstring message;
    // Only the length of the message is added to a failure here; the row itself is named by the
    // trace.
    ASSERT_EQ(parsePlayOptions(c.args, o, message), ParseOutcome::Run) << message.size();
    const CompareOptions& got = o.compare;
    EXPECT_TRUE(got.requested);
    EXPECT_EQ(got.input_path, c.expected.input_path);
    // The comparison of doubles is exact: /scale 40 must give the same double as the literal 0.4,
    // as 40.0 / 100.0 does. In that row the later 150 does not reset the scale to 1.0.
    EXPECT_EQ(got.scale, c.expected.scale);
    EXPECT_EQ(got.output_width, c.expected.output_width);
    EXPECT_EQ(got.output_height, c.expected.output_height);
    EXPECT_EQ(got.aspect_correction, c.expected.aspect_correction);
    EXPECT_EQ(got.start_frame, c.expected.start_frame);
    EXPECT_EQ(got.start_time, c.expected.start_time);
    EXPECT_EQ(got.video_filter, c.expected.video_filter);
    EXPECT_EQ(got.loudness_correction, c.expected.loudness_correction);
  }
}

TEST(PlayOptions, RefusesWhatItCannotRead) {
  // Option names must match in case, though model names need not. A refused frame list is quoted
  // whole, but a refused size only up to the comma after its first number: "100,-1" is reported as
  // 100.
  struct Case {
    std::vector<std::wstring> args;
    ParseOutcome outcome;
    // Compared in full, line end included. The row for an unknown model builds its text from
    // msxModelNames(), so a change to the list of models does not break it.
    std::wstring message;
  } const kCases[] = {
      {{}, ParseOutcome::Usage, L""},
      {{L"/x2"}, ParseOutcome::Usage, L""},
      // The help words of other programs, even beside a movie's name.
      {{L"--help"}, ParseOutcome::Usage, L""},
      {{L"-h"}, ParseOutcome::Usage, L""},
      {{L"/?"}, ParseOutcome::Usage, L""},
      {{L"m.qvn", L"--help"}, ParseOutcome::Usage, L""},
      {{L"m.qvn", L"/X2"}, ParseOutcome::Invalid, L"invalid option: /X2\n"},
      {{L"m.qvn", L"/50HZ"}, ParseOutcome::Invalid, L"invalid option: /50HZ\n"},
      {{L"m.qvn", L"/"}, ParseOutcome::Invalid, L"invalid option: /\n"},
      {{L"m.qvn", L"/png", L"1,,2"}, ParseOutcome::Invalid, L"invalid frame list for /png: 1,,2\n"},
      {{L"m.qvn", L"/png", L"-1"}, ParseOutcome::Invalid, L"invalid frame list for /png: -1\n"},
      {{L"m.qvn", L"/png", L"99999999999"}, ParseOutcome::Invalid, L"invalid frame list for /png: 99999999999\n"},
      // A time code that /ss would refuse, one before the movie's start, and one far beyond
      // any movie.
      {{L"m.qvn", L"/png", L"0,1:"}, ParseOutcome::Invalid, L"invalid frame list for /png: 0,1:\n"},
      {{L"m.qvn", L"/png", L"-1.5"}, ParseOutcome::Invalid, L"invalid frame list for /png: -1.5\n"},
      {{L"m.qvn", L"/png", L"1:2:3:4"}, ParseOutcome::Invalid,
       L"invalid frame list for /png: 1:2:3:4\n"},
      {{L"m.qvn", L"/png", L"9999999.0"}, ParseOutcome::Invalid,
       L"invalid frame list for /png: 9999999.0\n"},
      {{L"m.qvn", L"/png", L"0:05,"}, ParseOutcome::Invalid,
       L"invalid frame list for /png: 0:05,\n"},
      {{L"m.qvn", L"/out"}, ParseOutcome::Invalid, L"the last option has no value\n"},
      {{L"m.qvn", L"/msx", L"MSX3"}, ParseOutcome::Invalid,
       L"unknown MSX model for /msx: MSX3\nmodels: " + msxModelNames() + L"\n"},
      {{L"m.qvn", L"/compare"}, ParseOutcome::Invalid, L"the last option has no value\n"},
      {{L"m.qvn", L"/compare", L"v.mp4", L"/size", L"100,-1"}, ParseOutcome::Invalid,
       L"invalid size for /size: 100\n"},
      {{L"m.qvn", L"/compare", L"v.mp4", L"/size", L",,,"}, ParseOutcome::Invalid,
       L"invalid size for /size: ,,,\n"},
      {{L"m.qvn", L"/compare", L"v.mp4", L"/ss", L"1:2:3:4"}, ParseOutcome::Invalid,
       L"invalid time code for /ss: 1:2:3:4\n"},
      {{L"m.qvn", L"/scale", L"100"}, ParseOutcome::Invalid,
       L"/scale, /size, /a, /start, /ss, /vf and /loud go with /compare <input video>\n"},
      {{L"m.qvn", L"/start", L"0"}, ParseOutcome::Invalid,
       L"/scale, /size, /a, /start, /ss, /vf and /loud go with /compare <input video>\n"},
      {{L"m.qvn", L"/vf", L"hflip"}, ParseOutcome::Invalid,
       L"/scale, /size, /a, /start, /ss, /vf and /loud go with /compare <input video>\n"},
      {{L"m.qvn", L"/loud"}, ParseOutcome::Invalid,
       L"/scale, /size, /a, /start, /ss, /vf and /loud go with /compare <input video>\n"},
      {{L"m.qvn", L"/compare", L"v.mp4", L"/sc8"}, ParseOutcome::Invalid, L"invalid option: /sc8\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args.size()));
    PlayOptions o;
    // Starts empty for each row, so the Usage rows also show that the parser writes no message for
    // them.
    std::wstring message;
    EXPECT_EQ(parsePlayOptions(c.args, o, message), c.outcome);
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
