#include "platform/movie_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

// The temporary file that a signal must remove. Written only outside signal handlers;
// read by the handler, which may only use async-signal-safe calls (unlink, signal, raise).
// The signal may be taken by any thread of the process (the decoder's own threads too), so
// the path is published to it through a lock-free atomic, which a handler may read.
char g_temp_path[4096];
std::atomic<bool> g_temp_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

/// Tries for a free name of the temporary file before giving up.
constexpr int kTempNameAttempts = 100;

extern "C" void removeTempOnSignal(int signal_number) {
  if (g_temp_armed.load(std::memory_order_acquire)) unlink(g_temp_path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void armInterruptCleanup(const std::string& path) {
  if (path.size() >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
  g_temp_armed.store(true, std::memory_order_release);
  std::signal(SIGINT, removeTempOnSignal);
  std::signal(SIGTERM, removeTempOnSignal);
  // A write past the file size limit (ulimit -f) then fails like a write to a full disk,
  // so that the run can say so and remove the file; left to SIGXFSZ, the kernel would end
  // the program in the middle of the write.
  std::signal(SIGXFSZ, SIG_IGN);
}

void disarmInterruptCleanup() {
  g_temp_armed.store(false, std::memory_order_release);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
}

// The file that the movie replaces: the target of a symbolic link, else the path itself.
std::string replacedFile(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* target = realpath(path.c_str(), nullptr);
  if (target == nullptr) return path;  // a dangling link is replaced like a file
  std::string resolved(target);
  std::free(target);
  return resolved;
}

/// Six letters or digits, from the system's random source (the time and the process id
/// when it gives none).
std::string randomNameSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) * 2654435761u ^ static_cast<uint64_t>(getpid()) << 32 ^
           static_cast<uint64_t>(now.tv_sec);
  }
  std::string suffix;
  for (int i = 0; i < 6; ++i, bits /= sizeof kLetters - 1) suffix += kLetters[bits % (sizeof kLetters - 1)];
  return suffix;
}

// Creates a new private file under a free name prefix + six characters. The cleanup is armed
// with the name before the file exists, so that no moment passes in which an interrupting
// signal would leave the file behind.
int createArmedTempFile(const std::string& prefix, std::string& name) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    name = prefix + randomNameSuffix();
    armInterruptCleanup(name);
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    const int failure = errno;
    disarmInterruptCleanup();
    errno = failure;
    if (failure != EEXIST) break;
  }
  name.clear();
  return -1;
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
    if (written == 0) errno = ENOSPC;  // nothing written and no error: no room
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool moveBackTwoBytes(FileHandle& file) {
  return lseek(file.fd, -2, SEEK_CUR) >= 0;
}

bool closeFile(FileHandle& file) {
  if (file.fd < 0) return true;
  // A device or a pipe cannot be synchronised (EINVAL); there is nothing to wait for then.
  const bool synced = fsync(file.fd) == 0 || errno == EINVAL;
  const bool closed = close(file.fd) == 0;
  file.fd = -1;
  return synced && closed;
}

bool createTempFileBeside(const std::string& final_path, FileHandle& file, std::string& temp_path) {
  temp_path.clear();
  if (final_path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string target = replacedFile(final_path);
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A file that may not be written is not replaced either, though its folder would allow it.
  if (exists && access(target.c_str(), W_OK) != 0) return false;
  if (exists && !S_ISREG(existing.st_mode)) {
    // /dev/null or a device cannot be renamed over without destroying it. A pipe or a
    // terminal is refused at once: the end of the movie is patched by moving back 2 bytes,
    // which they cannot do.
    file.fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return false;
    if (lseek(file.fd, 0, SEEK_CUR) < 0) {
      const int failure = errno;
      close(file.fd);
      file.fd = -1;
      errno = failure;
      return false;
    }
    fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  std::string name;
  file.fd = createArmedTempFile(folderOf(target) + "/.qvnconv-", name);
  if (file.fd < 0) return false;
  // The file starts private (0600); give it the permissions that the replaced file had, or
  // those of a newly created one.
  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(file.fd, mode);
  temp_path = name;
  return true;
}

bool moveTempFileOver(const std::string& temp_path, const std::string& final_path) {
  if (temp_path.empty()) return true;
  const bool moved = std::rename(temp_path.c_str(), replacedFile(final_path).c_str()) == 0;
  if (moved) disarmInterruptCleanup();
  return moved;
}

void removeTempFile(const std::string& temp_path) {
  if (temp_path.empty()) return;
  unlink(temp_path.c_str());
  disarmInterruptCleanup();
}

std::string fileFailureReason() { return std::strerror(errno); }

bool namesSameFile(const std::string& path_a, const std::string& path_b) {
  struct stat a {};
  struct stat b {};
  if (stat(path_a.c_str(), &a) != 0 || stat(path_b.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

PathKind pathKind(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return PathKind::Missing;
  return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::File;
}
