#pragma once

// A client on a bare socket, for what no well-behaved HTTP client sends: heads past the limits,
// heads sent a line at a time, bodies that never end. Header-only: the server tests alone.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace kalvo::test {

class RawClient {
 public:
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(RawClient&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  // False once the server has closed or reset the connection.
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // `piece` sent again and again up to `total` bytes; the bytes sent before the server closed
  // the connection (`total` when it never did).
  size_t flood(std::string_view piece, size_t total) {
    std::string block;
    while (block.size() < 64 * 1024) block += piece;
    size_t sent = 0;
    while (sent < total) {
      if (!send_all(block)) return sent;
      sent += block.size();
    }
    return sent;
  }

  // Everything the server sends until it closes, or until `timeout` passes.
  std::string read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
  }

  // Whether the server has closed the connection (a read sees its end) within `timeout`.
  bool closed_within(std::chrono::milliseconds timeout) {
    read_to_end(timeout);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace kalvo::test
