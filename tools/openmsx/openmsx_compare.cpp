// openmsx_compare: judges a movie's run in openMSX (the log and the pictures that
// tools/openmsx/harness.tcl wrote) against qvnplay's run of it at a VDP wait and on the video
// field of the machine's rate, and says whether it shows what was expected. Used by
// tools/test-openmsx.sh.
//
//   openmsx_compare <movie> <log> <pictures> <VDP wait 0-2> <60|50 Hz>
//                   agree|agree-line|drift|tear
//
// agree: the same as qvnplay throughout, every flip below the picture where qvnplay's field
// keeps its place in the VDP's; agree-line: that, and the first and the last flip in one
// line; drift: the same pictures and sound with the flips drifting in time; tear: the same
// throughout with flips in the picture, each one that qvnplay finds there.
//
// Exit status: 0 when the run shows what was expected, 1 when not, 255 for bad arguments or
// files that cannot be read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine_comparison.h"
#include "openmsx_log.h"
#include "qvnplay/machine/movie_image.h"

namespace {

constexpr int kBadInput = 255;
constexpr int kMostVdpWait = 2;

int fail(const std::string& message) {
  std::fprintf(stderr, "openmsx_compare: %s\n", message.c_str());
  return kBadInput;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = "cannot read '" + path + "'";
  return !failed;
}

bool parseWait(const char* text, int& wait) {
  if (std::strlen(text) != 1 || text[0] < '0' || text[0] > '0' + kMostVdpWait) return false;
  wait = text[0] - '0';
  return true;
}

bool parseRate(const std::string& text, VideoField& field) {
  if (text == "60") field = k60HzField;
  else if (text == "50") field = k50HzField;
  else return false;
  return true;
}

bool parseExpectation(const std::string& text, Expectation& expectation) {
  if (text == "agree") expectation = Expectation::Agree;
  else if (text == "agree-line") expectation = Expectation::AgreeOnOneLine;
  else if (text == "drift") expectation = Expectation::Drift;
  else if (text == "tear") expectation = Expectation::Tear;
  else return false;
  return true;
}

const char* expectationText(Expectation expectation) {
  switch (expectation) {
    case Expectation::Drift: return "the same pictures and sound, drifting flips";
    case Expectation::AgreeOnOneLine:
      return "agree with qvnplay, the flips below the picture, the first and the last in one "
             "line";
    case Expectation::Tear:
      return "agree with qvnplay, flips in the picture, where qvnplay finds them";
    case Expectation::Agree: break;
  }
  return "agree with qvnplay, the flips below the picture";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7)
    return fail("usage: openmsx_compare <movie> <log> <pictures> <VDP wait 0-2> <60|50 Hz> "
                "agree|agree-line|drift|tear");
  int wait = 0;
  if (!parseWait(argv[4], wait)) return fail(std::string("bad VDP wait: ") + argv[4]);
  VideoField field = k60HzField;
  if (!parseRate(argv[5], field)) return fail(std::string("bad field rate: ") + argv[5]);
  Expectation expectation = Expectation::Agree;
  if (!parseExpectation(argv[6], expectation))
    return fail(std::string("expected 'agree', 'agree-line', 'drift' or 'tear', not: ") +
                argv[6]);

  std::string error;
  MovieImage movie;
  OpenMsxLog log;
  std::vector<uint8_t> pictures;
  if (!loadMovieImage(argv[1], movie, error) || !readOpenMsxLog(argv[2], log, error) ||
      !readWholeFile(argv[3], pictures, error))
    return fail(error);

  Comparison result;
  if (!compareWithPlayer(movie, wait, field, log, pictures, result, error)) return fail(error);
  std::fputs(describeComparison(result).c_str(), stdout);
  const bool met = meetsExpectation(result, expectation);
  std::printf("%s: %s\n", met ? "as expected" : "NOT as expected",
              expectationText(expectation));
  return met ? 0 : 1;
}
