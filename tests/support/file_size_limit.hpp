#pragma once

// A disk that fills up half-way, simulated by the process's file-size limit.

#if defined(__unix__)
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace kalvo::test {

// Runs `body` with the file-size limit lowered to `bytes`, and SIGXFSZ ignored so that a write
// past it fails with EFBIG instead of ending the process; then restores both. Call it inside
// ASSERT_NO_FATAL_FAILURE so that a limit that cannot be set ends the test.
template <typename Body>
void with_file_size_limit(rlim_t bytes, Body&& body) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = bytes;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
}

}  // namespace kalvo::test
#endif
