// The player's sources stand in three folders below the program that ties them: the emulated
// MSX (machine/), the meter that judges what it showed against the source (meter/) and the
// files it writes (output/). The machine judges the converter's output, so it shares no code
// with the converter: what it knows of the movie format is its own reading. The meter and
// the outputs build on the machine, never the other way round.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* folder;  // below src/qvnplay
  /// The player's headers that the folder may include, by the start of their path.
  std::vector<std::string> player_headers;
  /// The converter's headers that it may not include, by the start of their path.
  std::vector<std::string> converter_headers_barred;
};

const Case kCases[] = {
    {"machine", {"qvnplay/machine/"}, {"encoder/", "media/", "picture/", "setup/"}},
    {"meter", {"qvnplay/machine/", "qvnplay/meter/", "qvnplay/output/report_text.h"}, {}},
    {"output", {"qvnplay/machine/", "qvnplay/output/"}, {"encoder/", "picture/"}},
};

bool startsWithAny(const std::string& path, const std::vector<std::string>& starts) {
  for (const std::string& start : starts)
    if (path.compare(0, start.size(), start) == 0) return true;
  return false;
}

/// The paths of the project's own headers that a source file includes ("..." includes).
std::vector<std::string> quotedIncludes(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> paths;
  const std::string directive = "#include \"";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, directive.size(), directive) != 0) continue;
    const size_t end = line.find('"', directive.size());
    if (end != std::string::npos)
      paths.push_back(line.substr(directive.size(), end - directive.size()));
  }
  return paths;
}

TEST(PlayerLayers, EachFolderIncludesOnlyWhatItMayBuildOn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::filesystem::path sources =
        std::filesystem::path(QVN_SOURCE_DIR) / "src" / "qvnplay" / c.folder;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sources)) {
      ++files;
      for (const std::string& path : quotedIncludes(entry.path())) {
        SCOPED_TRACE(entry.path().filename().string() + " includes " + path);
        if (path.compare(0, 8, "qvnplay/") == 0)
          EXPECT_TRUE(startsWithAny(path, c.player_headers));
        else
          EXPECT_FALSE(startsWithAny(path, c.converter_headers_barred));
      }
    }
    EXPECT_GT(files, 0);
  }
}

}  // namespace
