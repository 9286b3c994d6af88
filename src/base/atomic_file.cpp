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
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#include "base/log.hpp"
#include "base/path_check.hpp"

namespace kalvo {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

fs::path temp_name(const fs::path& folder) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return folder / (".kalvo-" + std::to_string(rng()) + ".tmp");
}

#ifdef KALVO_POSIX_FILES

spdlog::logger& file_log() { return log::target("kalvo_lib::base::file"); }

// Writes with SIGPIPE held back, so a reader that went away is an EPIPE failure to report and
// not the end of the process. A SIGPIPE this write raised is taken off the thread again; one
// that was pending before is left as it was. (A SIGPIPE sent to the whole process by someone
// else while the write runs is taken too; nothing in this program sends one.)
int write_quietly(int fd, const char* p, size_t n, ssize_t& written) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  written = ::write(fd, p, n);
  const int err = written < 0 ? errno : 0;
  // Raised with EPIPE, or after a part was written (the reader left while the write waited).
  sigemptyset(&pending);
  sigpending(&pending);
  if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
    const struct timespec now {};
    while (::sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

int write_all(int fd, const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = 0;
    if (int err = write_quietly(fd, p, std::min<size_t>(left, size_t{1} << 30), n); err != 0) {
      if (err == EINTR || err == EAGAIN) continue;
      return err;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Creates a fresh temporary file in `folder` with the old file's permissions. Returns 0 or the
// error number; on error nothing is left behind.
int open_temp(const fs::path& folder, const struct stat* old, fs::path& temp, int& fd) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    temp = temp_name(folder.empty() ? fs::path(".") : folder);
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

// The name a chain of symbolic links that ends nowhere points at: the file to create, so the
// links stay. A chain longer than the system follows is a loop (ELOOP).
int follow_dangling(const fs::path& path, fs::path& out) {
  fs::path at = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      out = at;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) return ENOENT;  // it exists after all: changed under us
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<size_t>(n));
    const fs::path next(link);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return ELOOP;
}

// Where the bytes go, decided once from what the path names.
enum class Mode {
  Replace,  // an ordinary file, new or old: temporary file renamed over it
  InPlace,  // an ordinary file in a folder that refuses the temporary file: truncated, written
  Stream,   // a device, FIFO, socket or this process's standard output: written as it is
};

struct Target {
  Mode mode = Mode::Replace;
  fs::path path;  // the file renamed over or written (links resolved)
  fs::path temp;  // Replace: the temporary file
  int fd = -1;
  bool block_device = false;
  std::string error;
};

int connect_socket(const fs::path& path, int& fd) {
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return ENAMETOOLONG;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  int err = 0;
  for (int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    err = errno;
    ::close(fd);
    fd = -1;
    if (err != EPROTOTYPE) break;
  }
  return err;
}

// A device, FIFO or socket is opened as it is: renaming a file over it would replace the node
// and the reader would get nothing. A FIFO without a reader fails (ENXIO) instead of waiting.
int open_special(const fs::path& path, const struct stat& st, int& fd) {
  if (S_ISSOCK(st.st_mode)) return connect_socket(path, fd);
  fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

// An ordinary file that may be written but whose folder refuses new files: written where it
// is, which an interruption can leave half-written. It is truncated only when the first bytes
// go out (or at commit), so a writer that gives up before that leaves it as it was.
int open_in_place(const fs::path& path, int& fd) {
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? errno : 0;
}

Target open_target(const std::string& path) {
  Target t;
  if (path_has_nul(path)) {
    t.error = std::string(kPathWithNul);
    return t;
  }
  t.path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err != ENOENT) {
      t.error = errno_text(err);
      return t;
    }
    if (int e = follow_dangling(t.path, t.path); e != 0) {
      t.error = errno_text(e);
      return t;
    }
    if (int e = open_temp(t.path.parent_path(), nullptr, t.temp, t.fd); e != 0)
      t.error = errno_text(e);
    return t;
  }
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
    // Standard output, whatever it is: written through our own descriptor, never replaced.
    t.mode = Mode::Stream;
    t.fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (t.fd < 0) t.error = errno_text(errno);
    return t;
  }
  if (S_ISDIR(st.st_mode)) {
    t.error = errno_text(EISDIR);
    return t;
  }
  if (!S_ISREG(st.st_mode)) {
    t.mode = Mode::Stream;
    t.block_device = S_ISBLK(st.st_mode);
    if (int e = open_special(t.path, st, t.fd); e != 0) t.error = errno_text(e);
    return t;
  }
  // An ordinary file, possibly behind links: the file they name is replaced, the links stay.
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(t.path, ec);
    if (!ec) t.path = resolved;
  }
  // A target that may not be written is refused as opening it for writing would be.
  if (::access(t.path.c_str(), W_OK) != 0) {
    t.error = errno_text(errno);
    return t;
  }
  const int err = open_temp(t.path.parent_path(), &st, t.temp, t.fd);
  if (err == 0) return t;
  if (err == EACCES || err == EPERM) {
    if (open_in_place(t.path, t.fd) == 0) {
      t.mode = Mode::InPlace;
      file_log().warn(
          "A pasta de '{}' não aceita o ficheiro temporário ({}): o ficheiro é escrito no lugar, "
          "sem substituição atómica",
          t.path.string(), errno_text(err));
      return t;
    }
  }
  t.error = errno_text(err);
  return t;
}

// Ends a write that went to the target itself: what the system still holds is pushed out
// where that means anything (an ordinary file, a disk), then the descriptor is closed.
int finish_in_place(int fd, Mode mode, bool block_device) {
  int err = 0;
  if ((mode == Mode::InPlace || block_device) && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err;
}

#else

fs::path resolve_link(const std::string& path) {
  fs::path target(path);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  return target;
}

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

}  // namespace

// Pieces are gathered up to this size before they go to the file.
constexpr size_t kWriteBuffer = size_t{1} << 20;

#ifdef KALVO_POSIX_FILES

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
  uint64_t on_file = 0;

  void fail(int err) {
    error = errno_text(err);
    drop();
  }
  // Gives up: a temporary file is removed; a target written in place keeps what it got.
  void drop() noexcept {
    if (target.fd < 0) return;
    ::close(target.fd);
    if (target.mode == Mode::Replace) ::unlink(target.temp.c_str());
    target.fd = -1;
  }
  bool truncated = false;  // InPlace: the old content is gone

  int truncate_once() {
    if (target.mode != Mode::InPlace || truncated) return 0;
    truncated = true;
    return ::ftruncate(target.fd, 0) == 0 ? 0 : errno;
  }
  void put(const char* p, size_t n) {
    if (int err = truncate_once(); err != 0) return fail(err);
    if (int err = write_all(target.fd, p, n); err != 0) return fail(err);
#ifdef __linux__
    // Start writing back what is in the file while the rest is being made, so the flush at
    // commit finds little left to wait for. Only a hint: failures are the flush's to report.
    if (target.mode != Mode::Stream)
      (void)::sync_file_range(target.fd, static_cast<off_t>(on_file), static_cast<off_t>(n),
                              SYNC_FILE_RANGE_WRITE);
#endif
    on_file += n;
  }
};

AtomicFileWriter::AtomicFileWriter(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->target = open_target(path);
  impl_->error = impl_->target.error;
}

AtomicFileWriter::~AtomicFileWriter() { impl_->drop(); }

void AtomicFileWriter::write(std::string_view bytes) {
  Impl& w = *impl_;
  if (w.target.fd < 0) return;
  w.written += bytes.size();
  if (w.buffer.size() + bytes.size() > kWriteBuffer && !w.buffer.empty()) {
    w.put(w.buffer.data(), w.buffer.size());
    w.buffer.clear();
    if (w.target.fd < 0) return;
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
  if (w.target.fd < 0) return w.error;
  if (!w.buffer.empty()) {
    w.put(w.buffer.data(), w.buffer.size());
    w.buffer.clear();
    if (w.target.fd < 0) return w.error;
  }
  if (int err = w.truncate_once(); err != 0) {
    w.fail(err);
    return w.error;
  }
  const int fd = std::exchange(w.target.fd, -1);
  if (w.target.mode != Mode::Replace) {
    if (int err = finish_in_place(fd, w.target.mode, w.target.block_device); err != 0)
      w.error = errno_text(err);
    return w.error;
  }
  if (int err = finish_temp(fd, w.target.temp); err != 0) {
    w.error = errno_text(err);
    return w.error;
  }
  w.error = rename_into(w.target.temp, w.target.path);
  return w.error;
}

#else

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  if (path_has_nul(path)) return std::string(kPathWithNul);
  return replace(resolve_link(path), bytes);
}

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
  if (path_has_nul(path)) {
    w.error = std::string(kPathWithNul);
    return;
  }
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
