// The file calls through which the movie file is written.
//
// The movie is written to a temporary file beside the output path and moved over the output
// only when it is complete, so that an existing file there is never lost or left half
// written. An interrupted run (SIGINT, SIGTERM; on Windows Ctrl+C, Ctrl+Break and the
// closing of the console window) removes its temporary file. Paths are UTF-8 bytes; Windows
// receives them as UTF-16.
#pragma once

#include <cstddef>
#include <string>

/// An open file being written: a descriptor, -1 when closed; on Windows a handle, null when
/// closed.
struct FileHandle {
#ifdef _WIN32
  void* handle = nullptr;
#else
  int fd = -1;
#endif
};

/// Creates the file at path (UTF-8 bytes), replacing an existing one. Returns false on failure.
bool createFileReplacing(const std::string& path, FileHandle& file);

/// Writes all size bytes at the current position. Returns false on any failure (a full disk).
bool writeFileBytes(FileHandle& file, const void* data, size_t size);

/// Moves the file position back 2 bytes from where it is.
bool moveBackTwoBytes(FileHandle& file);

/// Flushes the file to the disk and closes it. Returns false when either fails.
bool closeFile(FileHandle& file);

/// Creates a new, empty temporary file in the folder of final_path and gives its path.
/// While it exists, an interrupting signal removes it before the program ends, and a write
/// past the file size limit fails instead of ending the program. A symbolic
/// link at final_path stays: the file it points to is the one that is replaced. A device at
/// final_path is written directly (temp_path is then empty). Fails for an empty path, a
/// folder, a file that may not be written, and a pipe or anything else that cannot seek.
bool createTempFileBeside(const std::string& final_path, FileHandle& file, std::string& temp_path);

/// Moves the finished temporary file over final_path (replacing the file there, and taking
/// over its permissions). Does nothing when final_path was written directly.
bool moveTempFileOver(const std::string& temp_path, const std::string& final_path);

/// Removes the temporary file (after a failed run); nothing when there is none.
void removeTempFile(const std::string& temp_path);

/// Why the last of the calls above that failed did so, in the system's words (strerror;
/// FormatMessage on Windows), for the message that names the file. Read at once after the
/// failure: any later call of the system may change it.
std::string fileFailureReason();

/// True when both paths name one existing file, whatever their spelling.
bool namesSameFile(const std::string& path_a, const std::string& path_b);

/// What a path names: nothing that can be seen, a folder, or anything else (a file, a device).
/// A symbolic link counts as what it points to.
enum class PathKind { Missing, Folder, File };
PathKind pathKind(const std::string& path);
