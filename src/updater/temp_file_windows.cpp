// The updater's temporary files on Windows: opened through the C runtime with a wide path (the
// user's folder may hold any character), for this process alone while written.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "base/native_path.hpp"
#include "updater/temp_file.hpp"

namespace kalvo::updater {

std::string TempFile::errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

TempFile::TempFile(const std::string& dir, const std::string& stem) {
  static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string name = dir + "\\." + stem + "-";
    for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
    err = _wsopen_s(&fd_, native_path(name).c_str(),
                    _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                    _S_IREAD | _S_IWRITE);
    if (err == 0) {
      path_ = name;
      return;
    }
  }
  fd_ = -1;
  throw std::system_error(err, std::generic_category(), dir);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.path_.clear();
  other.fd_ = -1;
}

std::string TempFile::write(std::string_view bytes) {
  for (size_t off = 0; off < bytes.size();) {
    const unsigned piece = unsigned(std::min<size_t>(bytes.size() - off, 1u << 30));
    const int w = ::_write(fd_, bytes.data() + off, piece);
    if (w < 0) return errno_text(errno);
    off += size_t(w);
  }
  return {};
}

std::string TempFile::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  if (::_commit(fd) != 0) {
    const int err = errno;
    ::_close(fd);
    return errno_text(err);
  }
  if (::_close(fd) != 0) return errno_text(errno);
  return {};
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::_close(fd_);
  if (!path_.empty()) ::_wunlink(native_path(path_).c_str());
}

}  // namespace kalvo::updater
#endif
