/*
 * Gives tests a scratch folder, makes their input videos by running ffmpeg through runProgram, and
 * moves whole files between disk and memory.
 */
#include "support/fixture_video.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run_program.h"

std::string makeTestFolder(const std::string& name) {
  // The process id keeps test programs that run at the same time apart. Within one process the
  // name must differ, or the second call empties the first one's folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qvn-test-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

bool makeVideoWithFfmpeg(const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  // The output goes last because ffmpeg applies options to the file named after them.
  all.push_back(output);
  const ProgramResult result = runProgram("/usr/bin/ffmpeg", all);
  return result.status == 0 && std::filesystem::exists(output);
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
