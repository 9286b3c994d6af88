#include "base/atomic_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#define KALVO_POSIX_FILES 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kalvo {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

fs::path temp_name(const fs::path& folder) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return folder / (".kalvo-" + std::to_string(rng()) + ".tmp");
}

#ifdef KALVO_POSIX_FILES

// Refuses a target that a plain open for writing would refuse; `exists` and `st` describe it.
std::string check_target(const fs::path& target, struct stat& st, bool& exists) {
  exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return errno_text(EISDIR);
  if (exists && ::access(target.c_str(), W_OK) != 0) return errno_text(errno);
  return {};
}

// Creates a fresh temporary file in `folder` with the old file's permissions. Returns 0 or the
// error number; on error nothing is left behind.
int open_temp(const fs::path& folder, const struct stat* old, fs::path& temp, int& fd) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    temp = temp_name(folder);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = fd < 0 ? errno : 0;
  }
  if (err != 0) return err;
  if (old && ::fchmod(fd, old->st_mode & 07777) != 0) {
    err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    fd = -1;
    return err;
  }
  return 0;
}

int write_all(int fd, const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, std::min<size_t>(left, size_t{1} << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Flushes the temporary file to disk and closes it; on error removes it.
int finish_temp(int fd, const fs::path& temp) {
  // On disk before the rename, so a crash cannot leave an empty file under the old name.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  return 0;
}

std::string rename_into(const fs::path& temp, const fs::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return errno_text(err);
  }
  // Make the rename itself durable; failing here loses nothing, the file is complete.
  const fs::path folder = target.parent_path();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string replace(const fs::path& target, std::string_view bytes) {
  struct stat st;
  bool exists = false;
  if (auto refused = check_target(target, st, exists); !refused.empty()) return refused;
  fs::path temp;
  int fd = -1;
  int err =
      open_temp(target.parent_path(), exists && S_ISREG(st.st_mode) ? &st : nullptr, temp, fd);
  if (err != 0) return errno_text(err);
  if ((err = write_all(fd, bytes.data(), bytes.size())) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return errno_text(err);
  }
  if ((err = finish_temp(fd, temp)) != 0) return errno_text(err);
  return rename_into(temp, target);
}

#else

std::string replace(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) return errno_text(EISDIR);
  const fs::path temp = temp_name(target.parent_path());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return errno_text(errno ? errno : ENOENT);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::string reason = errno_text(errno ? errno : EIO);
      out.close();
      fs::remove(temp, ec);
      return reason;
    }
  }
  if (fs::exists(target, ec)) {
    fs::permissions(temp, fs::status(target, ec).permissions(), ec);
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    return ec.message();
  }
  return {};
}

#endif

fs::path resolve_link(const std::string& path) {
  fs::path target(path);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  return target;
}

}  // namespace

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  return replace(resolve_link(path), bytes);
}

// Pieces are gathered up to this size before they go to the file.
constexpr size_t kWriteBuffer = size_t{1} << 20;

#ifdef KALVO_POSIX_FILES

struct AtomicFileWriter::Impl {
  fs::path target;
  fs::path temp;
  std::string buffer;
  std::string error;
  uint64_t written = 0;
  int fd = -1;

  void fail(int err) {
    error = errno_text(err);
    drop();
  }
  void drop() noexcept {
    if (fd < 0) return;
    ::close(fd);
    ::unlink(temp.c_str());
    fd = -1;
  }
  uint64_t on_file = 0;
  void put(const char* p, size_t n) {
    if (int err = write_all(fd, p, n); err != 0) return fail(err);
#ifdef __linux__
    // Start writing back what is in the file while the rest is being made, so the flush at
    // commit finds little left to wait for. Only a hint: failures are the flush's to report.
    (void)::sync_file_range(fd, static_cast<off_t>(on_file), static_cast<off_t>(n),
                            SYNC_FILE_RANGE_WRITE);
#endif
    on_file += n;
  }
};

AtomicFileWriter::AtomicFileWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  w.target = resolve_link(path);
  struct stat st;
  bool exists = false;
  w.error = check_target(w.target, st, exists);
  if (!w.error.empty()) return;
  int err = open_temp(w.target.parent_path(), exists && S_ISREG(st.st_mode) ? &st : nullptr, w.temp,
                      w.fd);
  if (err != 0) w.error = errno_text(err);
}

AtomicFileWriter::~AtomicFileWriter() { impl_->drop(); }

void AtomicFileWriter::write(std::string_view bytes) {
  Impl& w = *impl_;
  if (w.fd < 0) return;
  w.written += bytes.size();
  if (w.buffer.size() + bytes.size() > kWriteBuffer && !w.buffer.empty()) {
    w.put(w.buffer.data(), w.buffer.size());
    w.buffer.clear();
    if (w.fd < 0) return;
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
  if (w.fd < 0) return w.error;
  if (!w.buffer.empty()) {
    w.put(w.buffer.data(), w.buffer.size());
    w.buffer.clear();
    if (w.fd < 0) return w.error;
  }
  const int fd = std::exchange(w.fd, -1);
  if (int err = finish_temp(fd, w.temp); err != 0) {
    w.error = errno_text(err);
    return w.error;
  }
  w.error = rename_into(w.temp, w.target);
  return w.error;
}

#else

struct AtomicFileWriter::Impl {
  fs::path target;
  fs::path temp;
  std::ofstream out;
  std::string error;
  uint64_t written = 0;
  bool open = false;

  void drop() noexcept {
    if (!open) return;
    out.close();
    std::error_code ec;
    fs::remove(temp, ec);
    open = false;
  }
};

AtomicFileWriter::AtomicFileWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  w.target = resolve_link(path);
  std::error_code ec;
  if (fs::is_directory(w.target, ec)) {
    w.error = errno_text(EISDIR);
    return;
  }
  w.temp = temp_name(w.target.parent_path());
  w.out.open(w.temp, std::ios::binary | std::ios::trunc);
  if (!w.out) {
    w.error = errno_text(errno ? errno : ENOENT);
    return;
  }
  w.open = true;
}

AtomicFileWriter::~AtomicFileWriter() { impl_->drop(); }

void AtomicFileWriter::write(std::string_view bytes) {
  Impl& w = *impl_;
  if (!w.open) return;
  w.written += bytes.size();
  w.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!w.out) {
    w.error = errno_text(errno ? errno : EIO);
    w.drop();
  }
}

std::string AtomicFileWriter::commit() {
  Impl& w = *impl_;
  if (!w.open) return w.error;
  w.out.flush();
  if (!w.out) {
    w.error = errno_text(errno ? errno : EIO);
    w.drop();
    return w.error;
  }
  w.out.close();
  w.open = false;
  std::error_code ec;
  if (fs::exists(w.target, ec)) fs::permissions(w.temp, fs::status(w.target, ec).permissions(), ec);
  fs::rename(w.temp, w.target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(w.temp, ignore);
    w.error = ec.message();
  }
  return w.error;
}

#endif

const std::string& AtomicFileWriter::error() const noexcept { return impl_->error; }
uint64_t AtomicFileWriter::bytes_written() const noexcept { return impl_->written; }

}  // namespace kalvo
