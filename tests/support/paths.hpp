#pragma once

#include <filesystem>
#include <string>

namespace kalvo::test {

// ../shared beside the repository: real workbooks and the corpus. Tests that need it skip
// when it is absent.
std::filesystem::path shared_dir();
bool have_shared();
std::filesystem::path kalvo_binary();
std::filesystem::path source_dir();

// A fresh empty folder under the system's temporary folder, removed by the caller if wanted.
std::filesystem::path make_temp_dir(const std::string& stem);

}  // namespace kalvo::test

#define KALVO_REQUIRE_SHARED()                                                     \
  do {                                                                             \
    if (!::kalvo::test::have_shared()) GTEST_SKIP() << "../shared is not present"; \
  } while (0)
