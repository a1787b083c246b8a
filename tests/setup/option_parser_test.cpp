/*
 * Checks how parseOptions reads the converter's command line into ConversionSettings, and which
 * words it takes as options, values, inputs or mistakes. The helper parse() puts a program name in
 * front, runs the parser and captures what it prints, so a test can check the status, the settings
 * and the text together. Accepted lines print nothing. At a refused word the reading stops, and
 * several tests place /sc8 after such a word to see that it has no effect. The functions that
 * recognise mistyped options and read integers are also called directly.
 */
#include "setup/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "setup/time_code.h"

namespace {

// The outcome of one call: the exit status or kOptionsAccepted, the settings as far as they were
// read, and the text written to standard output.
struct Parsed {
  int status;
  ConversionSettings settings;
  std::string printed;
};

// The arguments live as long as the test's vector, which the settings point into.
Parsed parse(const std::vector<const wchar_t*>& args) {
  // The parser expects the program's name first, as main receives it, and skips it. This array is
  // gone when parse returns, but the strings it points to are not, and those are what the tests
  // look at later.
  std::vector<const wchar_t*> argv = {L"qvnconv"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Value-initialised, so that the fields the parser does not touch hold their defaults and can be
  // checked.
  Parsed parsed{};
  testing::internal::CaptureStdout();
  parsed.status = parseOptions(static_cast<int>(argv.size()), argv.data(), parsed.settings);
  parsed.printed = testing::internal::GetCapturedStdout();
  return parsed;
}

// Makes a string of a pointer that may be null, so that EXPECT_EQ compares the characters and not
// the addresses. A null and an empty string stay apart: "(none)" against "".
std::wstring text(const wchar_t* value) { return value == nullptr ? L"(none)" : value; }

}  // namespace

TEST(OptionParser, FillsTheSettings) {
  // The values are untidy on purpose of the check: empty parts of /size are skipped and its third
  // number is ignored, so ",,160,,120,7" is 160 by 120, and " 12abc" is read as 12.
  const Parsed p = parse({L"/sc8", L"/a", L"/vol", L"/loud", L"/hq", L"/50hz", L"/scale", L"50",
                          L"/size", L",,160,,120,7",
                          L"/out", L"movie.qvn", L"/start", L" 12abc", L"/end", L"99",
                          L"/cmt", L"こんにちは", L"/vf", L"/crop=iw:ih-16,setsar=1", L"in.mp4"});
  ASSERT_EQ(p.status, kOptionsAccepted);
  EXPECT_TRUE(p.settings.screen8);
  EXPECT_TRUE(p.settings.aspect_correction);
  EXPECT_TRUE(p.settings.normalize_volume);
  EXPECT_TRUE(p.settings.loudness_correction);
  EXPECT_TRUE(p.settings.hq);
  EXPECT_EQ(p.settings.video_field, k50HzField);
  EXPECT_EQ(p.settings.scale, 0.5);
  EXPECT_EQ(p.settings.output_width, 160);
  EXPECT_EQ(p.settings.output_height, 120);
  EXPECT_EQ(text(p.settings.output_path), L"movie.qvn");
  EXPECT_EQ(p.settings.start_frame, 12);
  EXPECT_EQ(p.settings.end_frame, 99);
  EXPECT_EQ(text(p.settings.comment), L"こんにちは");
  // A graph is a value like any other, even when it begins with "/".
  EXPECT_EQ(text(p.settings.video_filter), L"/crop=iw:ih-16,setsar=1");
  EXPECT_EQ(text(p.settings.input_path), L"in.mp4");
  EXPECT_EQ(p.printed, "");
}

TEST(OptionParser, KeepsTheDefaultsOfAnEmptyCommandLine) {
  // A line with no input is accepted here, with a null input path; the parser itself does not
  // insist on one.
  const Parsed p = parse({});
  ASSERT_EQ(p.status, kOptionsAccepted);
  EXPECT_EQ(p.settings.input_path, nullptr);
  EXPECT_EQ(p.settings.output_path, nullptr);
  EXPECT_EQ(p.settings.comment, nullptr);
  EXPECT_EQ(p.settings.video_filter, nullptr);
  EXPECT_EQ(p.settings.start_frame, 0);
  // The largest 32-bit int, so by default no frame number lies beyond the end.
  EXPECT_EQ(p.settings.end_frame, 0x7FFFFFFF);
  // Times and sizes use -1 for "not given", which leaves 0 free as a real start time.
  EXPECT_EQ(p.settings.start_time, -1.0);
  EXPECT_EQ(p.settings.end_time, -1.0);
  EXPECT_EQ(p.settings.output_width, -1);
  EXPECT_EQ(p.settings.output_height, -1);
  EXPECT_EQ(p.settings.scale, 1.0);
  EXPECT_FALSE(p.settings.screen8 || p.settings.aspect_correction || p.settings.normalize_volume ||
               p.settings.hq);
  EXPECT_EQ(p.settings.video_field, k60HzField);
}

// Every input named is kept in order, the last one as the input path. A word that asks for
// the usage text ends the reading, unless it is an option's value.
TEST(OptionParser, TellsInputPathsFromOptions) {
  // An option that takes a value takes the next word whatever it looks like, so in "/out /sc8" the
  // second word is the output path and screen 8 stays off. /out as the last word has no value and
  // is passed over without a message. An empty word counts as an input.
  struct Case {
    std::vector<const wchar_t*> args;
    const wchar_t* input;
    const wchar_t* output;
    bool screen8;
    std::vector<std::wstring> inputs;
    // The status is kOptionsAccepted even when the usage text is asked for, so a caller has to
    // look at this flag. Options before the help word keep their effect; in the "--help" row the
    // /SC8 after it would otherwise be refused.
    bool usage_asked = false;
  } const kCases[] = {
      {{L"a.mp4", L"b.mp4"}, L"b.mp4", nullptr, false, {L"a.mp4", L"b.mp4"}},
      {{L"-sc8"}, L"-sc8", nullptr, false, {L"-sc8"}},
      {{L"in.mp4", L"/out"}, L"in.mp4", nullptr, false, {L"in.mp4"}},
      {{L"/out", L"/sc8", L"in.mp4"}, L"in.mp4", L"/sc8", false, {L"in.mp4"}},
      {{L"/home/me/clip.mp4", L"/sc8"}, L"/home/me/clip.mp4", nullptr, true,
       {L"/home/me/clip.mp4"}},
      {{L"//x.mp4"}, L"//x.mp4", nullptr, false, {L"//x.mp4"}},
      {{L"in.mp4", L""}, L"", nullptr, false, {L"in.mp4", L""}},
      {{L"/out", L"-h", L"in.mp4"}, L"in.mp4", L"-h", false, {L"in.mp4"}},
      {{L"in.mp4", L"--help", L"/SC8"}, L"in.mp4", nullptr, false, {L"in.mp4"}, true},
      {{L"/sc8", L"/?", L"b.mp4"}, nullptr, nullptr, true, {}, true},
      {{L"c.webm", L"/out", L"movies", L"a.mp4", L"/hq", L"b.mkv"}, L"b.mkv", L"movies", false,
       {L"c.webm", L"a.mp4", L"b.mkv"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "first argument " << c.args.size());
    const Parsed p = parse(c.args);
    ASSERT_EQ(p.status, kOptionsAccepted);
    EXPECT_EQ(text(p.settings.input_path), text(c.input));
    EXPECT_EQ(text(p.settings.output_path), text(c.output));
    EXPECT_EQ(p.settings.screen8, c.screen8);
    // The settings hold pointers, so they are turned into strings to compare the text.
    EXPECT_EQ(std::vector<std::wstring>(p.settings.inputs.begin(), p.settings.inputs.end()),
              c.inputs);
    EXPECT_EQ(p.settings.usage_asked, c.usage_asked);
    EXPECT_EQ(p.printed, "");
  }
}

// An option written with one or two dashes is still an input, as before, in its place among
// the others; the hint that follows a failure tells it by dashedOptionWord.
TEST(OptionParser, KeepsTheInputsWrittenAsDashedOptions) {
  // No option takes effect from a dashed word, nor does it take a value: in "-o out.qvn" both
  // words become inputs.
  const struct Case {
    std::vector<const wchar_t*> args;
    std::vector<std::wstring> inputs;
  } kCases[] = {
      {{L"clip.mp4", L"--hq"}, {L"clip.mp4", L"--hq"}},
      {{L"--hq", L"clip.mp4"}, {L"--hq", L"clip.mp4"}},
      {{L"-sc8", L"a.mp4", L"--out", L"b.qvn"}, {L"-sc8", L"a.mp4", L"--out", L"b.qvn"}},
      {{L"clip.mp4", L"-o", L"out.qvn"}, {L"clip.mp4", L"-o", L"out.qvn"}},
      {{L"-blit"}, {L"-blit"}},
      // The value of an option is no input.
      {{L"/out", L"--hq", L"in.mp4"}, {L"in.mp4"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.inputs.size()));
    const Parsed p = parse(c.args);
    ASSERT_EQ(p.status, kOptionsAccepted);
    EXPECT_EQ(std::vector<std::wstring>(p.settings.inputs.begin(), p.settings.inputs.end()),
              c.inputs);
    // The last input is the input path even when it is a dashed word.
    EXPECT_EQ(text(p.settings.input_path), c.inputs.back());
  }
}

// Words that look like options of other programs, or like ours in capitals: the option meant.
TEST(OptionParser, NamesTheOptionThatAMistakenWordMeans) {
  // Both functions take a word and return the option meant or null, so one table of function
  // pointers can serve them.
  const auto dashed = dashedOptionWord;
  const auto capitals = optionInOtherCase;
  // One or two dashes are accepted, not three, and the rest must equal an option's name exactly:
  // "--HQ" and "--hq=1" mean nothing. -o and --output are the exceptions that lead to /out. The
  // other function folds case but wants the whole word too, returns a correctly written option as
  // it is, and leaves full-width letters alone.
  const struct Case {
    const wchar_t* (*meaning)(const wchar_t*);
    const wchar_t* argument;
    const wchar_t* option;
  } kCases[] = {
      {dashed, L"--hq", L"/hq"},     {dashed, L"-hq", L"/hq"},     {dashed, L"-sc8", L"/sc8"},
      {dashed, L"--out", L"/out"},   {dashed, L"-blit", L"/blit"}, {dashed, L"--a", L"/a"},
      {dashed, L"--msx", L"/msx"},   {dashed, L"--vf", L"/vf"},    {dashed, L"---hq", nullptr},
      {dashed, L"--HQ", nullptr},    {dashed, L"--hq=1", nullptr}, {dashed, L"hq", nullptr},
      {dashed, L"/hq", nullptr},     {dashed, L"-", nullptr},      {dashed, L"--", nullptr},
      {dashed, L"--help", nullptr},  {dashed, L"--50hz", L"/50hz"}, {dashed, L"-50Hz", nullptr},
      // Other programs' name of the output file.
      {dashed, L"-o", L"/out"},      {dashed, L"--output", L"/out"}, {dashed, L"-O", nullptr},
      {dashed, L"-o2", nullptr},     {dashed, L"o", nullptr},      {dashed, L"-/out", nullptr},
      {capitals, L"/SC8", L"/sc8"},  {capitals, L"/Scale", L"/scale"}, {capitals, L"/A", L"/a"},
      {capitals, L"/MSX", L"/msx"},  {capitals, L"/Loud", L"/loud"}, {capitals, L"/sc8", L"/sc8"},
      {capitals, L"/SC", nullptr},   {capitals, L"/HQ ", nullptr}, {capitals, L"HQ", nullptr},
      {capitals, L"/", nullptr},     {capitals, L"", nullptr},     {capitals, L"/ＨＱ", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(wideToUtf8(c.argument));
    EXPECT_EQ(text(c.meaning(c.argument)), text(c.option));
  }
}

// An option in capitals is refused as any unknown word is, and a line after the message
// names the option meant.
TEST(OptionParser, RefusesUnknownOptions) {
  // An empty hint means that the message stands alone. A hint needs the whole word to match apart
  // from case, so /HQ2 gets none although it begins like /hq.
  const struct Case {
    const wchar_t* word;
    const char* hint;
  } kCases[] = {
      {L"/SC8", "オプションは小文字で書きます。/sc8 のことでしょうか\n"},
      {L"/HQ", "オプションは小文字で書きます。/hq のことでしょうか\n"},
      {L"/Blit", "オプションは小文字で書きます。/blit のことでしょうか\n"},
      {L"/VF", "オプションは小文字で書きます。/vf のことでしょうか\n"},
      {L"/OUT", "オプションは小文字で書きます。/out のことでしょうか\n"},
      {L"/sc", ""}, {L"/", ""}, {L"/scale2", ""}, {L"/x", ""}, {L"/ss1", ""}, {L"/hq2", ""},
      {L"/HQ2", ""}, {L"/v", ""}, {L"/ＨＱ", ""},
      {L"/50Hz", "オプションは小文字で書きます。/50hz のことでしょうか\n"}, {L"/50", ""}, {L"/60hz", ""},
  };
  for (const Case& c : kCases) {
    const std::string word_utf8 = wideToUtf8(c.word);
    SCOPED_TRACE(word_utf8);
    const Parsed p = parse({L"in.mp4", c.word, L"/sc8"});
    EXPECT_EQ(p.status, kFailureExitStatus);
    EXPECT_FALSE(p.settings.screen8);  // nothing after the bad word is read
    // The word is repeated as typed, and the hint, if there is one, comes on a line of its own
    // after it.
    EXPECT_EQ(p.printed, "無効なオプションです:" + word_utf8 + "\n" + c.hint);
  }
}

// "/msx" names a model whatever the case; an unknown one is refused with the list of the
// known ones, and nothing after it is read.
TEST(OptionParser, NamesTheMsxModelOrListsTheKnownOnes) {
  const Parsed named = parse({L"in.mp4", L"/msx", L"phc-35j"});
  ASSERT_EQ(named.status, kOptionsAccepted);
  ASSERT_NE(named.settings.msx_model, nullptr);
  EXPECT_EQ(std::wstring(named.settings.msx_model->name), L"PHC-35J");
  // Without /msx the model stays null, so code that uses it must allow for that.
  EXPECT_EQ(parse({L"in.mp4"}).settings.msx_model, nullptr);

  const Parsed unknown = parse({L"in.mp4", L"/msx", L"MSX3", L"/sc8"});
  EXPECT_EQ(unknown.status, kFailureExitStatus);
  EXPECT_FALSE(unknown.settings.screen8);
  // rfind with position 0 can only match at the start, so this tests a prefix. The rest of the
  // list is left open, apart from the one name looked for below, and may grow without breaking the
  // test.
  EXPECT_EQ(unknown.printed.rfind("不明な機種です:MSX3\n機種:FS-A1WSX, ", 0), 0u) << unknown.printed;
  EXPECT_NE(unknown.printed.find(", HB-F1XV, "), std::string::npos) << unknown.printed;
}

// The value is a percentage, so 25 gives 0.25. Anything above 100 leaves the default of 1.0, while
// a word without digits reads as 0 and a negative value is stored as it is.
TEST(OptionParser, ReadsScalePercentages) {
  struct Case {
    const wchar_t* value;
    double scale;
  } const kCases[] = {
      {L"100", 1.0}, {L"150", 1.0}, {L"101", 1.0}, {L"25", 0.25},
      {L"0", 0.0},   {L"abc", 0.0}, {L"-50", -0.5},
  };
  for (const Case& c : kCases) {
    const Parsed p = parse({L"/scale", c.value});
    ASSERT_EQ(p.status, kOptionsAccepted);
    EXPECT_EQ(p.settings.scale, c.scale);
  }
}

TEST(OptionParser, ReadsSizesAndRefusesBadOnes) {
  // Width and height stay at -1 in the refused rows, which shows that nothing is stored before
  // both numbers are accepted. A width of -1 is allowed, a height of -1 is not. The message has no
  // line end and quotes the value up to the comma after the first number: ",,100,,-1" is shown as
  // ",,100".
  struct Case {
    const wchar_t* value;
    int status;
    int width;
    int height;
    const char* printed;
  } const kCases[] = {
      {L"160,120", kOptionsAccepted, 160, 120, ""},
      {L"160,120,7", kOptionsAccepted, 160, 120, ""},
      {L"-1,50", kOptionsAccepted, -1, 50, ""},
      {L"x,50", kOptionsAccepted, 0, 50, ""},
      {L"100", kFailureExitStatus, -1, -1, "無効なサイズ指定です:100"},
      {L"100,-1", kFailureExitStatus, -1, -1, "無効なサイズ指定です:100"},
      {L",,100,,-1", kFailureExitStatus, -1, -1, "無効なサイズ指定です:,,100"},
      {L"100,", kFailureExitStatus, -1, -1, "無効なサイズ指定です:100"},
      {L",,,", kFailureExitStatus, -1, -1, "無効なサイズ指定です:,,,"},
      {L"", kFailureExitStatus, -1, -1, "無効なサイズ指定です:"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.printed);
    const Parsed p = parse({L"/size", c.value});
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.settings.output_width, c.width);
    EXPECT_EQ(p.settings.output_height, c.height);
    EXPECT_EQ(p.printed, c.printed);
  }
}

TEST(OptionParser, ReadsIntegersAndTimes) {
  // Leading spaces and a sign are accepted, and reading stops at the first character that is no
  // digit. Without any digits the result is 0.
  EXPECT_EQ(readOptionInteger(L"  -42x"), -42);
  // Values out of range stop at the limits of a 32-bit int and do not wrap round.
  EXPECT_EQ(readOptionInteger(L"99999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the literal with a minus
  // sign would have a wider type.
  EXPECT_EQ(readOptionInteger(L"-99999999999999999999999"), -2147483647 - 1);
  EXPECT_EQ(readOptionInteger(L"+7"), 7);
  EXPECT_EQ(readOptionInteger(L"x7"), 0);

  // The second /start replaces the first. Start frame and start time are separate fields, so /ss
  // does not clear the frame and both are kept: 1:30 is 60 + 30 = 90 seconds.
  const Parsed later = parse({L"/start", L"5", L"/ss", L"1:30", L"/to", L"2:00", L"/start", L"9"});
  ASSERT_EQ(later.status, kOptionsAccepted);
  EXPECT_EQ(later.settings.start_frame, 9);
  EXPECT_EQ(later.settings.start_time, 90.0);
  EXPECT_EQ(later.settings.end_time, 120.0);

  // Time code errors go to standard error, which parse() does not capture, so it is captured here
  // around the call.
  testing::internal::CaptureStderr();
  const Parsed bad = parse({L"/ss", L"1:2:3:4", L"/sc8"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid time format.\n");
  // A bad time code has a status constant of its own, apart from the one for other refused
  // options.
  EXPECT_EQ(bad.status, kTimeCodeExitStatus);
  EXPECT_FALSE(bad.settings.screen8);
}
