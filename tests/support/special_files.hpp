#pragma once

// Nodes that are not ordinary files, made in a test's own folder: the tests never write to a
// device node of the machine. Header-only.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace kalvo::test {

// The character devices the tests copy (Linux numbers).
struct DeviceNumbers {
  const char* like;
  unsigned major, minor;
};
inline constexpr DeviceNumbers kNullDevice{"/dev/null", 1, 3};
inline constexpr DeviceNumbers kZeroDevice{"/dev/zero", 1, 5};
inline constexpr DeviceNumbers kFullDevice{"/dev/full", 1, 7};
inline constexpr DeviceNumbers kUrandomDevice{"/dev/urandom", 1, 9};

// Makes a character device node with the numbers of `device` at `path`. Returns "" when it can
// be opened for writing, else why not (no privilege for mknod, a folder mounted nodev, a
// device policy of the container): the reason a test skips with.
inline std::string make_device(const std::filesystem::path& path, DeviceNumbers device) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(device.major, device.minor)) != 0)
    return std::string("mknod of a node like ") + device.like +
           " is not allowed here: " + std::strerror(errno);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return std::string("a node like ") + device.like +
           " cannot be opened here: " + std::strerror(errno);
  ::close(fd);
  return "";
}

// A Unix socket listening at `path`; -1 when it cannot be made.
inline int listening_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the descriptor delivers until its end.
inline std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace kalvo::test
