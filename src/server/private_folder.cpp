#include "server/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "server/path_inside.hpp"

namespace kalvo::server {
namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir(const fs::path& parent, std::string_view stem) {
  std::string pattern = (parent / stem).string() + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

fs::path temp_base() {
  const char* env = std::getenv("TMPDIR");
  std::error_code ec;
  if (env && *env && fs::is_directory(env, ec)) return env;
  return "/tmp";
}

}  // namespace

PrivateFolder::PrivateFolder() {
  // Resolved once, so that confinement compares real paths even when TMPDIR is a link.
  root_ = fs::canonical(make_temp_dir(temp_base(), "kalvo-serve-"));
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() noexcept {
  if (removed_) return;
  removed_ = true;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path PrivateFolder::fresh_subfolder() const { return make_temp_dir(root_, ""); }

std::optional<fs::path> PrivateFolder::confine(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return resolve_inside(root_, fs::path(std::string(path)));
}

}  // namespace kalvo::server
