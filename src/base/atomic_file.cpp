#include "base/atomic_file.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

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

// Creates the temporary file, writes and flushes it to disk. Returns 0 or the error number;
// on error nothing is left behind.
int write_temp(const fs::path& temp, std::string_view bytes, const struct stat* old) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  };
  if (old && ::fchmod(fd, old->st_mode & 07777) != 0) return fail(errno);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, std::min<size_t>(left, size_t{1} << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // On disk before the rename, so a crash cannot leave an empty file under the old name.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  return 0;
}

std::string replace(const fs::path& target, std::string_view bytes) {
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return errno_text(EISDIR);
  if (exists && ::access(target.c_str(), W_OK) != 0) return errno_text(errno);

  const fs::path folder = target.parent_path();
  fs::path temp;
  int err = EEXIST;
  for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
    temp = temp_name(folder);
    err = write_temp(temp, bytes, exists && S_ISREG(st.st_mode) ? &st : nullptr);
  }
  if (err != 0) return errno_text(err);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return errno_text(err);
  }
  // Make the rename itself durable; failing here loses nothing, the file is complete.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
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

}  // namespace

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  return replace(target, bytes);
}

}  // namespace kalvo
