// The POSIX half of the crash-safe write: the temporary file is flushed (fsync), renamed over
// the target, and the rename made durable by flushing the folder.
#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/path_check.hpp"
#include "base/platform_file.hpp"

namespace kalvo::platform {
namespace fs = std::filesystem;
namespace {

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

// The temporary files being written, where a stop signal's handler finds them: fixed slots
// with their paths in place, so the handler needs no lock and no allocation. A slot is Free,
// Busy while one side (a writer, or the handler) uses its path, or Set. Process-wide by
// nature: a signal handler reaches nothing else.
enum SlotState : int { kFree, kBusy, kSet };
struct TempSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
constexpr int kTempSlots = 16;
TempSlot temp_slots[kTempSlots];
std::atomic<bool> stopping{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void remove_temp_files_and_stop(int signal_number) {
  const int saved_errno = errno;
  stopping.store(true);
  for (TempSlot& slot : temp_slots) {
    int set = kSet;
    if (slot.state.compare_exchange_strong(set, kBusy)) ::unlink(slot.path);
  }
  // Ends the process once the handler returns and the signal, blocked until then, arrives.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved_errno;
}

// Records a temporary file's name for the handler; -1 when every slot is taken (it is then only
// not removed on a signal).
int remember_temp(const fs::path& temp) {
  if (temp.native().size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = kFree;
    if (!temp_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    std::memcpy(temp_slots[i].path, temp.c_str(), temp.native().size() + 1);
    temp_slots[i].state.store(kSet);
    return i;
  }
  return -1;
}

// After the file was renamed or removed. A slot the handler took is left to it.
void forget_temp(int& slot) {
  if (slot < 0) return;
  int set = kSet;
  temp_slots[slot].state.compare_exchange_strong(set, kFree);
  slot = -1;
}

// Creates a fresh temporary file in `folder` with the old file's permissions. Returns 0 or the
// error number; on error nothing is left behind.
int open_temp(const fs::path& folder, const struct stat* old, fs::path& temp, int& fd, int& slot) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    temp = temp_name(folder);
    // Recorded before it exists, so that a signal arriving between the creation and the
    // record still finds it (removing a name not yet created does nothing).
    slot = remember_temp(temp);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = fd < 0 ? errno : 0;
    if (err != 0) forget_temp(slot);
  }
  if (err != 0) return err;
  // Created while another thread handled a signal, after its handler looked.
  if (stopping.load()) ::unlink(temp.c_str());
  if (old && ::fchmod(fd, old->st_mode & 07777) != 0) {
    err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    forget_temp(slot);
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
// is, which an interruption can leave half-written.
int open_in_place(const fs::path& path, int& fd) {
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? errno : 0;
}

}  // namespace

struct TargetFile::Native {
  WriteMode mode = WriteMode::Replace;
  fs::path path;       // the file renamed over or written (links resolved)
  fs::path temp;       // Replace: the temporary file
  int temp_slot = -1;  // where the stop-signal handler finds it
  int fd = -1;
  bool block_device = false;
  uint64_t on_file = 0;  // bytes written so far, for the writeback hint

  int open(const std::string& given);
};

int TargetFile::Native::open(const std::string& given) {
  path = given;
  struct stat st;
  if (::stat(given.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    if (int e = follow_dangling(path, path); e != 0) return e;
    return open_temp(path.parent_path(), nullptr, temp, fd, temp_slot);
  }
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
    // Standard output, whatever it is: written through our own descriptor, never replaced.
    mode = WriteMode::Stream;
    fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? errno : 0;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) {
    mode = WriteMode::Stream;
    block_device = S_ISBLK(st.st_mode);
    return open_special(path, st, fd);
  }
  // An ordinary file, possibly behind links: the file they name is replaced, the links stay.
  struct stat lst;
  if (::lstat(given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) path = resolved;
  }
  // A target that may not be written is refused as opening it for writing would be.
  if (::access(path.c_str(), W_OK) != 0) return errno;
  const int err = open_temp(path.parent_path(), &st, temp, fd, temp_slot);
  if ((err == EACCES || err == EPERM) && open_in_place(path, fd) == 0) {
    mode = WriteMode::InPlace;
    warn_written_in_place(path.string(), errno_text(err));
    return 0;
  }
  return err;
}

TargetFile::TargetFile() : native_(std::make_unique<Native>()) {}
TargetFile::~TargetFile() { discard(); }

std::string TargetFile::open(const std::string& path) {
  if (path_has_nul(path)) return std::string(kPathWithNul);
  if (int err = native_->open(path); err != 0) {
    native_->fd = -1;
    return errno_text(err);
  }
  return {};
}

bool TargetFile::is_open() const noexcept { return native_->fd >= 0; }
WriteMode TargetFile::mode() const noexcept { return native_->mode; }

std::string TargetFile::write(const char* bytes, size_t size) {
  Native& n = *native_;
  if (int err = write_all(n.fd, bytes, size); err != 0) return errno_text(err);
#ifdef __linux__
  // Start writing back what is in the file while the rest is being made, so the flush at
  // commit finds little left to wait for. Only a hint: failures are the flush's to report.
  if (n.mode != WriteMode::Stream)
    (void)::sync_file_range(n.fd, static_cast<off_t>(n.on_file), static_cast<off_t>(size),
                            SYNC_FILE_RANGE_WRITE);
#endif
  n.on_file += size;
  return {};
}

std::string TargetFile::truncate() {
  return ::ftruncate(native_->fd, 0) == 0 ? std::string() : errno_text(errno);
}

std::string TargetFile::finish() {
  Native& n = *native_;
  const int fd = std::exchange(n.fd, -1);
  if (n.mode == WriteMode::Replace) {
    const int err = finish_temp(fd, n.temp);
    std::string why = err != 0 ? errno_text(err) : rename_into(n.temp, n.path);
    forget_temp(n.temp_slot);
    return why;
  }
  // Written to the target itself: what the system still holds is pushed out where that means
  // anything (an ordinary file, a disk), then the descriptor is closed.
  int err = 0;
  if ((n.mode == WriteMode::InPlace || n.block_device) && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  return err == 0 ? std::string() : errno_text(err);
}

void TargetFile::discard() noexcept {
  Native& n = *native_;
  if (n.fd < 0) return;
  ::close(n.fd);
  if (n.mode == WriteMode::Replace) ::unlink(n.temp.c_str());
  forget_temp(n.temp_slot);
  n.fd = -1;
}

void remove_temp_files_on_stop_signals() {
  struct sigaction action {};
  action.sa_handler = remove_temp_files_and_stop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was {};
    // An ignored signal stays ignored (nohup, a background job's SIGINT).
    if (::sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_DFL)
      ::sigaction(s, &action, nullptr);
  }
}

}  // namespace kalvo::platform
#endif
