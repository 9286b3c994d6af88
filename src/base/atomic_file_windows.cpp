// The Windows twin of atomic_file.cpp: the same contract, on the Win32 file API with UTF-16
// paths. The new content goes to a temporary file in the target's folder, is flushed
// (FlushFileBuffers) and then takes the target's name with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
#ifdef _WIN32
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/native_path.hpp"
#include "base/path_check.hpp"
#include "base/standard_output.hpp"

namespace kalvo {
namespace fs = std::filesystem;
namespace {

spdlog::logger& file_log() { return log::target("kalvo_lib::base::file"); }

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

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

fs::path temp_name(const fs::path& folder) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return folder / (L".kalvo-" + std::to_wstring(rng()) + L".tmp");
}

enum class Mode {
  Replace,  // an ordinary file, new or old: temporary file moved over it
  InPlace,  // an ordinary file in a folder that refuses the temporary file: truncated, written
  Stream,   // a device (CON, NUL, a pipe) or this process's standard output: written as it is
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Target {
  Mode mode = Mode::Replace;
  fs::path path;
  fs::path temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool existed = false;
  std::string error;
};

DWORD create_temp(const fs::path& folder, fs::path& temp, HANDLE& handle) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 8 && error == ERROR_FILE_EXISTS; ++attempt) {
    temp = temp_name(folder.empty() ? fs::path(L".") : folder);
    handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  return error;
}

Target open_target(const std::string& path) {
  Target t;
  if (path_has_nul(path)) {
    t.error = std::string(kPathWithNul);
    return t;
  }
  t.path = native_path(path);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(t.path, ec))) {
    fs::path resolved = fs::weakly_canonical(t.path, ec);
    if (!ec) t.path = resolved;
  }
  if (names_standard_output(path)) {
    t.mode = Mode::Stream;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                         &t.handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      t.handle = INVALID_HANDLE_VALUE;
      t.error = system_text(GetLastError());
    }
    return t;
  }
  const DWORD attributes = GetFileAttributesW(t.path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    t.error = errno_text(EISDIR);
    return t;
  }
  // What Windows itself refuses to open for writing; checked here too because Wine run as root
  // lets the open through.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    t.error = errno_text(EACCES);
    return t;
  }
  // Opened for writing but not truncated: refused as writing it would be (read-only, locked by
  // another program), and a device tells itself apart from a file.
  HANDLE existing = CreateFileW(t.path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      t.error = path_error_text(error, t.path);
      return t;
    }
  } else if (GetFileType(existing) != FILE_TYPE_DISK) {
    t.mode = Mode::Stream;
    t.handle = existing;
    return t;
  } else {
    CloseHandle(existing);
    t.existed = true;
  }
  const DWORD error = create_temp(t.path.parent_path(), t.temp, t.handle);
  if (error == ERROR_SUCCESS) return t;
  if (t.existed && error == ERROR_ACCESS_DENIED) {
    t.handle = CreateFileW(t.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t.handle != INVALID_HANDLE_VALUE) {
      t.mode = Mode::InPlace;
      file_log().warn(
          "A pasta de '{}' não aceita o ficheiro temporário ({}): o ficheiro é escrito no lugar, "
          "sem substituição atómica",
          path, system_text(error));
      return t;
    }
  }
  t.handle = INVALID_HANDLE_VALUE;
  t.error = path_error_text(error, t.path);
  return t;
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
// old file's attributes (hidden, archive) carry over first, as the POSIX twin keeps the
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

constexpr size_t kWriteBuffer = size_t{1} << 20;

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  AtomicFileWriter writer(path);
  writer.write(bytes);
  return writer.commit();
}

struct AtomicFileWriter::Impl {
  Target target;
  std::string buffer;
  std::string error;
  uint64_t written = 0;
  bool truncated = false;  // InPlace: the old content is gone

  bool open() const noexcept { return target.handle != INVALID_HANDLE_VALUE; }
  void fail(DWORD err) {
    error = system_text(err);
    drop();
  }
  // Gives up: a temporary file is removed; a target written in place keeps what it got.
  void drop() noexcept {
    if (!open()) return;
    CloseHandle(target.handle);
    target.handle = INVALID_HANDLE_VALUE;
    if (target.mode == Mode::Replace) DeleteFileW(target.temp.c_str());
  }
  DWORD truncate_once() {
    if (target.mode != Mode::InPlace || truncated) return ERROR_SUCCESS;
    truncated = true;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(target.handle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(target.handle))
      return GetLastError();
    return ERROR_SUCCESS;
  }
  void put(const char* p, size_t n) {
    if (DWORD err = truncate_once(); err != ERROR_SUCCESS) return fail(err);
    if (DWORD err = write_all(target.handle, p, n); err != ERROR_SUCCESS) return fail(err);
  }
};

AtomicFileWriter::AtomicFileWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->target = open_target(path);
  impl_->error = impl_->target.error;
}

AtomicFileWriter::~AtomicFileWriter() { impl_->drop(); }

void AtomicFileWriter::write(std::string_view bytes) {
  Impl& w = *impl_;
  if (!w.open()) return;
  w.written += bytes.size();
  if (w.buffer.size() + bytes.size() > kWriteBuffer && !w.buffer.empty()) {
    w.put(w.buffer.data(), w.buffer.size());
    w.buffer.clear();
    if (!w.open()) return;
  }
  if (bytes.size() >= kWriteBuffer) {
    w.put(bytes.data(), bytes.size());
  } else {
    if (w.buffer.capacity() < kWriteBuffer) w.buffer.reserve(kWriteBuffer);
    w.buffer.append(bytes);
  }
}

std::string AtomicFileWriter::commit() {
  Impl& w = *impl_;
  if (!w.open()) return w.error;
  if (!w.buffer.empty()) {
    w.put(w.buffer.data(), w.buffer.size());
    w.buffer.clear();
    if (!w.open()) return w.error;
  }
  if (DWORD err = w.truncate_once(); err != ERROR_SUCCESS) {
    w.fail(err);
    return w.error;
  }
  // On disk before the rename, so a crash cannot leave an empty file under the old name. A
  // device or pipe has nothing to flush.
  if (w.target.mode != Mode::Stream && !FlushFileBuffers(w.target.handle)) {
    w.fail(GetLastError());
    return w.error;
  }
  const HANDLE handle = std::exchange(w.target.handle, INVALID_HANDLE_VALUE);
  if (!CloseHandle(handle) && w.target.mode == Mode::Replace) {
    w.error = system_text(GetLastError());
    DeleteFileW(w.target.temp.c_str());
    return w.error;
  }
  if (w.target.mode != Mode::Replace) return w.error;
  if (DWORD err = move_into(w.target.temp, w.target.path, w.target.existed); err != ERROR_SUCCESS) {
    DeleteFileW(w.target.temp.c_str());
    w.error = system_text(err);
  }
  return w.error;
}

const std::string& AtomicFileWriter::error() const noexcept { return impl_->error; }
uint64_t AtomicFileWriter::bytes_written() const noexcept { return impl_->written; }

}  // namespace kalvo
#endif
