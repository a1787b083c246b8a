// Opening a file by its path with the C library's streams.
#pragma once

#include <cstdio>
#include <string>

/// std::fopen for a path held as UTF-8 bytes: Windows receives it as UTF-16, so that any
/// file name can be opened, not only those of the system's narrow code page.
std::FILE* openFile(const std::string& path, const char* mode);
