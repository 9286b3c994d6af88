#pragma once

#include <filesystem>
#include <optional>

#include "server/http_server.hpp"

namespace kalvo::server {

// The interface's files: from the embedded table (Brotli as stored when the client takes it),
// or from `folder` (already resolved) when given. index.html answers "/" and the page paths.
HttpResponse ui_response(const std::optional<std::filesystem::path>& folder,
                         const HttpRequest& request);

}  // namespace kalvo::server
