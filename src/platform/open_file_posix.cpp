/*
 * Hands the path bytes to fopen unchanged, with no conversion.
 */
#include "platform/open_file.h"

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
