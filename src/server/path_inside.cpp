#include "server/path_inside.hpp"

#include <algorithm>
#include <system_error>

namespace kalvo::server {
namespace fs = std::filesystem;

std::optional<fs::path> resolve_inside(const fs::path& root, const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec || !resolved.has_filename()) return std::nullopt;
  auto [root_end, rest] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  if (root_end != root.end() || rest == resolved.end()) return std::nullopt;
  return resolved;
}

}  // namespace kalvo::server
