#include "updater/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "updater/update_error.hpp"

namespace kalvo::updater {

std::string TempFile::errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

TempFile::TempFile(const std::string& dir, const std::string& stem) {
  std::string pattern = dir + "/." + stem + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    int err = errno;
    throw std::system_error(err, std::generic_category(), dir);
  }
  path_ = name.data();
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.path_.clear();
  other.fd_ = -1;
}

std::string TempFile::write(std::string_view bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t w = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno_text(errno);
    off += size_t(w);
  }
  return {};
}

std::string TempFile::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return errno_text(err);
  }
  if (::close(fd) != 0) return errno_text(errno);
  return {};
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace kalvo::updater
