// The converter's command line from any bytes: the option parser with its time codes, the
// frame range that the times give at any frame rate, and the output geometry for any
// source size. Whatever the arguments, the parse ends with one of its three statuses, and
// a geometry that is accepted lies on the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/movie_stream.h"
#include "fuzz/fuzz_require.h"
#include "platform/wide_text.h"
#include "setup/frame_range.h"
#include "setup/option_parser.h"
#include "setup/output_geometry.h"
#include "setup/time_code.h"

namespace {

// Arguments are drawn mostly from the option words, so that values meet their options.
constexpr const char* kWords[] = {"/sc8", "/scale", "/size", "/out", "/start", "/ss", "/end",
                                  "/to",  "/cmt",   "/a",    "/vol", "/loud",  "/vf", "/blit",
                                  "in.mp4", "/home/x.mp4"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
constexpr size_t kMaxArguments = 24;
constexpr size_t kMaxArgumentBytes = 48;

std::vector<std::wstring> fuzzedArguments(FuzzedDataProvider& in) {
  std::vector<std::wstring> arguments = {L"qvnconv"};
  while (in.remaining_bytes() > 0 && arguments.size() < kMaxArguments) {
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 2 * kWordCount) {
      arguments.push_back(utf8ToWide(kWords[pick % kWordCount]));
    } else {
      arguments.push_back(utf8ToWide(in.ConsumeRandomLengthString(kMaxArgumentBytes)));
    }
  }
  return arguments;
}

void checkGeometry(const ConversionSettings& s, bool size_given) {
  FUZZ_REQUIRE(s.output_width >= 1 && s.output_width <= 256);
  FUZZ_REQUIRE(s.output_height >= 1 && s.output_height <= 212);
  FUZZ_REQUIRE(s.position_x >= 0 && s.position_x + s.output_width <= 256);
  FUZZ_REQUIRE(s.position_y >= 0 && s.position_y + s.output_height <= 212);
  if (!s.screen8) FUZZ_REQUIRE(s.position_x % 4 == 0 && (size_given || s.output_width % 4 == 0));
}

// The numbers that the run derives from the range: they must come out defined.
void useFrameRange(const ConversionSettings& s) {
  volatile int64_t sample = startSamplePosition(s.start_frame, s.frame_rate);
  volatile double target =
      frameTargetTStates(int64_t{s.end_frame} - s.start_frame, s.frame_rate, s.video_field);
  (void)sample;
  (void)target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keepFuzzReportChannel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // What the input video would tell: a positive frame rate and any decoder size.
  const double frame_rate = in.ConsumeFloatingPointInRange<double>(1e-6, 1e6);
  const int source_width = in.ConsumeIntegral<int>();
  const int source_height = in.ConsumeIntegral<int>();
  const std::vector<std::wstring> arguments = fuzzedArguments(in);

  // A time code on its own, as "/ss" and "/to" take it.
  double seconds = 0.0;
  if (arguments.size() > 1) parseTimeCode(arguments.back().c_str(), &seconds);

  std::vector<const wchar_t*> argv;
  for (const std::wstring& argument : arguments) argv.push_back(argument.c_str());
  ConversionSettings settings;
  const int status = parseOptions(static_cast<int>(argv.size()), argv.data(), settings);
  FUZZ_REQUIRE(status == kOptionsAccepted || status == kFailureExitStatus ||
          status == kTimeCodeExitStatus);
  if (status != kOptionsAccepted) return 0;

  settings.frame_rate = frame_rate;
  applyFrameTimes(settings);
  if (!frameRangeIsValid(settings)) return 0;
  useFrameRange(settings);
  const bool size_given = settings.output_width != kNotGiven && settings.output_height != kNotGiven;
  if (computeOutputGeometry(settings, source_width, source_height) == 0)
    checkGeometry(settings, size_given);
  return 0;
}
