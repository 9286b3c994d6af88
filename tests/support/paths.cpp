#include "support/paths.hpp"

#include <random>

namespace kalvo::test {

std::filesystem::path shared_dir() { return std::filesystem::path(KALVO_SHARED_DIR); }
bool have_shared() { return std::filesystem::is_directory(shared_dir() / "data"); }
std::filesystem::path kalvo_binary() { return std::filesystem::path(KALVO_BINARY); }
std::filesystem::path source_dir() { return std::filesystem::path(KALVO_SOURCE_DIR); }

std::filesystem::path make_temp_dir(const std::string& stem) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             (stem + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kalvo::test
