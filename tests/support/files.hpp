#pragma once

// Whole-file reads and writes for fixtures and for checking what a command left on disk.
// Header-only: the fuzz targets compile some support files without the support library.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kalvo::test {

// The file's bytes; "" when it cannot be opened.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file to hold exactly `bytes`.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace kalvo::test
