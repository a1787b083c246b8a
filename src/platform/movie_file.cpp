/*
 * Writes a file through raw descriptors, either straight to its path or to a temporary file beside
 * it that a rename then puts in place. Creating the temporary file arms SIGINT and SIGTERM
 * handlers that delete it; a successful rename or a removal disarms them. One global path and flag
 * hold this state, so one temporary file at a time is covered.
 */
#include "platform/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The temporary file that a signal must remove. Written only outside signal handlers;
// read by the handler, which may only use async-signal-safe calls (unlink, signal, raise).
char g_temp_path[4096];
volatile std::sig_atomic_t g_temp_armed = 0;

// Raising the signal again under its default action ends the process as killed by that signal, not
// as a normal exit.
extern "C" void removeTempOnSignal(int signal_number) {
  if (g_temp_armed) unlink(g_temp_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// A path of 4096 bytes or more leaves no room for its final null and gets no cleanup.
void armInterruptCleanup(const std::string& path) {
  if (path.size() >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
  g_temp_armed = 1;
  std::signal(SIGINT, removeTempOnSignal);
  std::signal(SIGTERM, removeTempOnSignal);
}

void disarmInterruptCleanup() {
  g_temp_armed = 0;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool createFileReplacing(const std::string& path, FileHandle& file) {
  file.fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return file.fd >= 0;
}

bool writeFileBytes(FileHandle& file, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = write(file.fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool moveBackTwoBytes(FileHandle& file) {
  return lseek(file.fd, -2, SEEK_CUR) >= 0;
}

// A failed fsync still closes the descriptor; the -1 makes a second call return true.
bool closeFile(FileHandle& file) {
  if (file.fd < 0) return true;
  const bool synced = fsync(file.fd) == 0;
  const bool closed = close(file.fd) == 0;
  file.fd = -1;
  return synced && closed;
}

bool createTempFileBeside(const std::string& final_path, FileHandle& file, std::string& temp_path) {
  std::string name = folderOf(final_path) + "/.qvnconv-XXXXXX";
  file.fd = mkostemp(name.data(), O_CLOEXEC);
  if (file.fd < 0) return false;
  // mkstemp makes the file private (0600); give it the permissions of a newly created file.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it goes back at once; 022 gives mode 0644.
  umask(mask);
  fchmod(file.fd, 0666 & ~mask);
  temp_path = name;
  armInterruptCleanup(temp_path);
  return true;
}

// After a failed rename the handlers stay armed, so the temporary file is still covered until
// removeTempFile.
bool moveTempFileOver(const std::string& temp_path, const std::string& final_path) {
  const bool moved = std::rename(temp_path.c_str(), final_path.c_str()) == 0;
  if (moved) disarmInterruptCleanup();
  return moved;
}

void removeTempFile(const std::string& temp_path) {
  unlink(temp_path.c_str());
  disarmInterruptCleanup();
}

// Device and inode are compared, so links to one file match; a path that stat cannot reach gives
// false.
bool namesSameFile(const std::string& path_a, const std::string& path_b) {
  struct stat a {};
  struct stat b {};
  if (stat(path_a.c_str(), &a) != 0 || stat(path_b.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
