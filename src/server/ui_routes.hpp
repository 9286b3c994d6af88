#pragma once

#include <httplib.h>

#include <filesystem>
#include <optional>

namespace kalvo::server {

// The interface's files: from the embedded table (Brotli as stored when the client takes it),
// or from `folder` (already resolved) when given. index.html answers "/" and the page paths.
void add_ui_routes(httplib::Server& server, std::optional<std::filesystem::path> folder);

}  // namespace kalvo::server
