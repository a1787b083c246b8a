#include "platform/movie_file.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/wide_text.h"

namespace {

// The largest piece that one WriteFile call is given: its count is a DWORD.
constexpr DWORD kLargestWrite = 1u << 30;
// Attempts at a temporary name that no other file has.
constexpr int kTempNameAttempts = 100;

// The temporary file that the console's control handler must remove. The handler runs on a
// thread of its own that Windows starts for Ctrl+C, Ctrl+Break, the closing of the console
// window, a logoff or a shutdown; the path is written before it is armed.
wchar_t g_temp_path[32768];
std::atomic<bool> g_temp_armed{false};

BOOL WINAPI removeTempOnControlEvent(DWORD) {
  // The run still has the file open; it was opened to allow this, so the file goes when
  // the process ends, which the next handler (the default one) does now.
  if (g_temp_armed.exchange(false)) DeleteFileW(g_temp_path);
  return FALSE;
}

void armInterruptCleanup(const std::wstring& path) {
  if (path.size() >= sizeof g_temp_path / sizeof g_temp_path[0]) return;
  wmemcpy(g_temp_path, path.c_str(), path.size() + 1);
  g_temp_armed = true;
  SetConsoleCtrlHandler(removeTempOnControlEvent, TRUE);
}

void disarmInterruptCleanup() {
  g_temp_armed = false;
  SetConsoleCtrlHandler(removeTempOnControlEvent, FALSE);
}

HANDLE handleOf(const FileHandle& file) { return static_cast<HANDLE>(file.handle); }

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Opens an existing file or folder only to ask about it, whoever else has it open.
HANDLE openForQuery(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The file that the movie replaces: the target of a symbolic link, else the path itself.
std::wstring replacedFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  const HandleCloser target{openForQuery(path)};
  if (target.handle == INVALID_HANDLE_VALUE) return path;  // a dangling link is replaced
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(target.handle, resolved.data(),
                                                   static_cast<DWORD>(resolved.size()), 0);
    if (length == 0) return path;
    if (length < resolved.size()) {
      resolved.resize(length);
      return resolved;
    }
    resolved.resize(length + 1);
  }
}

// Everything of path up to its file name: the folder with its separator, a drive's "C:", or
// nothing for a name in the current folder.
std::wstring folderPrefixOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// A file of the run's own beside the output: created new, so that no file of that name is
// touched. Deleting is shared so that the control handler can remove it while it is open.
HANDLE createUniqueFile(const std::wstring& prefix, std::wstring& name) {
  const DWORD process = GetCurrentProcessId();
  const ULONGLONG start = GetTickCount64();
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    wchar_t suffix[64];
    swprintf(suffix, sizeof suffix / sizeof suffix[0], L".qvnconv-%lu-%llx-%d",
             static_cast<unsigned long>(process), static_cast<unsigned long long>(start), attempt);
    name = prefix + suffix;
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// A device (NUL) that is named as the output is written directly: it cannot be replaced.
// A pipe or a console cannot move back 2 bytes to patch the end of the movie: refused.
bool openDevice(const std::wstring& path, FileHandle& file) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER here{};
  if (GetFileType(handle) == FILE_TYPE_PIPE || !SetFilePointerEx(handle, here, nullptr, FILE_CURRENT)) {
    CloseHandle(handle);
    SetLastError(ERROR_SEEK_ON_DEVICE);
    return false;
  }
  file.handle = handle;
  return true;
}

bool isDevice(const std::wstring& path) {
  const HandleCloser handle{openForQuery(path)};
  return handle.handle != INVALID_HANDLE_VALUE && GetFileType(handle.handle) != FILE_TYPE_DISK;
}

}  // namespace

bool createFileReplacing(const std::string& path, FileHandle& file) {
  const HANDLE handle = CreateFileW(utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  file.handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  return file.handle != nullptr;
}

bool writeFileBytes(FileHandle& file, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const DWORD piece = size > kLargestWrite ? kLargestWrite : static_cast<DWORD>(size);
    DWORD written = 0;
    // A full disk fails the call (ERROR_DISK_FULL) or writes less than asked.
    if (!WriteFile(handleOf(file), bytes, piece, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool moveBackTwoBytes(FileHandle& file) {
  // A device such as NUL keeps no position to move back from; the patch just follows.
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER distance{};
  distance.QuadPart = -2;
  return SetFilePointerEx(handleOf(file), distance, nullptr, FILE_CURRENT) != 0;
}

bool closeFile(FileHandle& file) {
  if (file.handle == nullptr) return true;
  // A device has nothing to flush (the call fails for NUL); a file must be on the disk.
  const bool flushed = GetFileType(handleOf(file)) != FILE_TYPE_DISK ||
                       FlushFileBuffers(handleOf(file)) != 0;
  const bool closed = CloseHandle(handleOf(file)) != 0;
  file.handle = nullptr;
  return flushed && closed;
}

bool createTempFileBeside(const std::string& final_path, FileHandle& file, std::string& temp_path) {
  temp_path.clear();
  if (final_path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const std::wstring target = replacedFile(utf8ToWide(final_path));
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A folder, and a read-only file, which is not replaced though its folder would allow it:
  // Windows itself refuses to write either with "access denied".
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (isDevice(target)) return openDevice(target, file);

  std::wstring name;
  const HANDLE handle = createUniqueFile(folderPrefixOf(target), name);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file.handle = handle;
  temp_path = wideToUtf8(name);
  armInterruptCleanup(name);
  return true;
}

bool moveTempFileOver(const std::string& temp_path, const std::string& final_path) {
  if (temp_path.empty()) return true;
  const std::wstring target = replacedFile(utf8ToWide(final_path));
  const bool moved = MoveFileExW(utf8ToWide(temp_path).c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (moved) disarmInterruptCleanup();
  return moved;
}

void removeTempFile(const std::string& temp_path) {
  if (temp_path.empty()) return;
  DeleteFileW(utf8ToWide(temp_path).c_str());
  disarmInterruptCleanup();
}

std::string fileFailureReason() {
  const DWORD code = GetLastError();
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text / sizeof text[0], nullptr);
  // The system's texts end in a full stop and a line break; the message adds its own.
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L'.' || text[length - 1] == L' '))
    --length;
  if (length == 0) return "Windows error " + std::to_string(code);
  return wideToUtf8(std::wstring_view(text, length));
}

bool namesSameFile(const std::string& path_a, const std::string& path_b) {
  // The file's identity, whatever the spelling: letter case, "/" for "\", a short 8.3 name,
  // "." and ".." or a link all lead to the same volume and file index.
  const HandleCloser a{openForQuery(utf8ToWide(path_a))};
  const HandleCloser b{openForQuery(utf8ToWide(path_b))};
  if (a.handle == INVALID_HANDLE_VALUE || b.handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info_a{};
  BY_HANDLE_FILE_INFORMATION info_b{};
  if (!GetFileInformationByHandle(a.handle, &info_a) || !GetFileInformationByHandle(b.handle, &info_b))
    return false;
  return info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh && info_a.nFileIndexLow == info_b.nFileIndexLow;
}

PathKind pathKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}
