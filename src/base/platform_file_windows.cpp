// The Windows half of the crash-safe write, on the Win32 file API with UTF-16 paths: the
// temporary file is flushed (FlushFileBuffers) and then takes the target's name with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/native_path.hpp"
#include "base/path_check.hpp"
#include "base/platform_file.hpp"
#include "base/standard_output.hpp"

namespace kalvo::platform {
namespace fs = std::filesystem;
namespace {

// The system's error as the POSIX build words it, so both report the same texts.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

std::string system_text(DWORD error) {
  const int err = errno_of(error);
  if (err != EIO) return errno_text(err);
  return errno_text(EIO) + " (Windows error " + std::to_string(error) + ")";
}

// A missing folder on the way to `path` is ENOENT on both systems; POSIX tells apart a file
// standing where a folder should be (ENOTDIR), which Windows reports as a missing path.
std::string path_error_text(DWORD error, const fs::path& path) {
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
    for (fs::path at = path.parent_path(); !at.empty() && at != at.root_path();
         at = at.parent_path()) {
      const DWORD attributes = GetFileAttributesW(at.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      return errno_text((attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENOENT : ENOTDIR);
    }
  }
  return system_text(error);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD create_temp(const fs::path& folder, fs::path& temp, HANDLE& handle) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 8 && error == ERROR_FILE_EXISTS; ++attempt) {
    temp = temp_name(folder);
    handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  return error;
}

DWORD write_all(HANDLE handle, const char* p, size_t left) {
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr)) return GetLastError();
    p += written;
    left -= written;
  }
  return ERROR_SUCCESS;
}

// The temporary file takes the target's name in one step, written through to the disk. The
// old file's attributes (hidden, archive) carry over first, as the POSIX half keeps the
// permissions. ReplaceFileW would keep its security too, but leaves a file of its own behind
// when the target is held open (Wine does), which this contract forbids.
DWORD move_into(const fs::path& temp, const fs::path& target, bool existed) {
  if (existed) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
      (void)SetFileAttributesW(temp.c_str(),
                               attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  }
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return ERROR_SUCCESS;
  return GetLastError();
}

}  // namespace

struct TargetFile::Native {
  WriteMode mode = WriteMode::Replace;
  fs::path path;  // the file moved over or written (links resolved)
  fs::path temp;  // Replace: the temporary file
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool existed = false;

  std::string open(const std::string& given);
};

std::string TargetFile::Native::open(const std::string& given) {
  path = native_path(given);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) path = resolved;
  }
  if (names_standard_output(given)) {
    mode = WriteMode::Stream;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                         &handle, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return system_text(GetLastError());
    return {};
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return errno_text(EISDIR);
  // What Windows itself refuses to open for writing; checked here too because Wine run as root
  // lets the open through.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return errno_text(EACCES);
  // Opened for writing but not truncated: refused as writing it would be (read-only, locked by
  // another program), and a device tells itself apart from a file.
  HANDLE existing = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return path_error_text(error, path);
  } else if (GetFileType(existing) != FILE_TYPE_DISK) {
    mode = WriteMode::Stream;
    handle = existing;
    return {};
  } else {
    CloseHandle(existing);
    existed = true;
  }
  const DWORD error = create_temp(path.parent_path(), temp, handle);
  if (error == ERROR_SUCCESS) return {};
  if (existed && error == ERROR_ACCESS_DENIED) {
    handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      mode = WriteMode::InPlace;
      warn_written_in_place(given, system_text(error));
      return {};
    }
  }
  return path_error_text(error, path);
}

TargetFile::TargetFile() : native_(std::make_unique<Native>()) {}
TargetFile::~TargetFile() { discard(); }

std::string TargetFile::open(const std::string& path) {
  if (path_has_nul(path)) return std::string(kPathWithNul);
  std::string error = native_->open(path);
  if (!error.empty()) native_->handle = INVALID_HANDLE_VALUE;
  return error;
}

bool TargetFile::is_open() const noexcept { return native_->handle != INVALID_HANDLE_VALUE; }
WriteMode TargetFile::mode() const noexcept { return native_->mode; }

std::string TargetFile::write(const char* bytes, size_t size) {
  const DWORD err = write_all(native_->handle, bytes, size);
  return err == ERROR_SUCCESS ? std::string() : system_text(err);
}

std::string TargetFile::truncate() {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(native_->handle, zero, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(native_->handle))
    return system_text(GetLastError());
  return {};
}

std::string TargetFile::finish() {
  Native& n = *native_;
  // On disk before the rename, so a crash cannot leave an empty file under the old name. A
  // device or pipe has nothing to flush.
  if (n.mode != WriteMode::Stream && !FlushFileBuffers(n.handle)) {
    std::string error = system_text(GetLastError());
    discard();
    return error;
  }
  const HANDLE handle = std::exchange(n.handle, INVALID_HANDLE_VALUE);
  if (!CloseHandle(handle) && n.mode == WriteMode::Replace) {
    std::string error = system_text(GetLastError());
    DeleteFileW(n.temp.c_str());
    return error;
  }
  if (n.mode != WriteMode::Replace) return {};
  if (DWORD err = move_into(n.temp, n.path, n.existed); err != ERROR_SUCCESS) {
    DeleteFileW(n.temp.c_str());
    return system_text(err);
  }
  return {};
}

void TargetFile::discard() noexcept {
  Native& n = *native_;
  if (n.handle == INVALID_HANDLE_VALUE) return;
  CloseHandle(n.handle);
  n.handle = INVALID_HANDLE_VALUE;
  if (n.mode == WriteMode::Replace) DeleteFileW(n.temp.c_str());
}

void remove_temp_files_on_stop_signals() {}

}  // namespace kalvo::platform
#endif
