#include "server/session_token.hpp"

#ifdef _WIN32
#include <sodium.h>
#else
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace kalvo::server {

std::string make_session_token() {
  uint8_t bytes[16];
#ifdef _WIN32
  randombytes_buf(bytes, sizeof bytes);  // the system's RtlGenRandom
#else
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
#endif
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (uint8_t b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool same_secret(std::string_view given, std::string_view expected) noexcept {
  // The length is not secret (always 32); the content is compared without an early exit.
  if (given.size() != expected.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    diff = diff | static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return diff == 0;
}

}  // namespace kalvo::server
