#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvo::shell {

// Addresses the desktop's handler may be asked to open: http, https, mailto and tel.
// Everything else (javascript:, file:, data:, custom schemes) stays refused.
bool is_openable_link(std::string_view url) noexcept;

// True when `url` lies on the application's own origin.
bool is_app_origin(std::string_view url) noexcept;

// The folder holding the file at `file_path`, as the file:// address the desktop's handler for
// folders opens: only for an absolute path whose folder exists; nullopt otherwise.
std::optional<std::string> folder_link(std::string_view file_path);

}  // namespace kalvo::shell
