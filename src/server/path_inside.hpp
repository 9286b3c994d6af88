#pragma once

#include <filesystem>
#include <optional>

namespace kalvo::server {

// `path` resolved (symbolic links followed as far as it exists) when it lies strictly inside
// `root` (itself already resolved) and names an entry, not a folder with a trailing slash;
// nullopt otherwise, relative paths included.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& root,
                                                    const std::filesystem::path& path);

}  // namespace kalvo::server
