// Small input videos made by the tests, with known pictures and known sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A fresh, empty folder for one test's files, under the system's temporary folder.
std::string makeTestFolder(const std::string& name);

/// Runs the ffmpeg tool with the arguments (quiet, overwriting) to write output.
/// Returns true when it succeeded and the file exists.
bool makeVideoWithFfmpeg(const std::vector<std::string>& args, const std::string& output);

/// A whole file as bytes (empty when it cannot be read), and a file written from bytes.
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
