#include "base/atomic_file.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace kalvo {
namespace fs = std::filesystem;

std::string write_file_atomically(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  fs::path folder = target.parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec))
    return std::make_error_code(std::errc::no_such_file_or_directory).message();
  if (fs::is_directory(target, ec))
    return std::make_error_code(std::errc::is_a_directory).message();

  std::random_device rd;
  fs::path temp = folder / (".kalvo-" + std::to_string(rd()) + std::to_string(rd()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::string reason = std::error_code(errno, std::generic_category()).message();
      return reason;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::string reason = std::error_code(errno ? errno : EIO, std::generic_category()).message();
      out.close();
      fs::remove(temp, ec);
      return reason;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    return ec.message();
  }
  return {};
}

}  // namespace kalvo
