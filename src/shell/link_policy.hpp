#pragma once

#include <string_view>

namespace kalvo::shell {

// Addresses the desktop's handler may be asked to open: http, https, mailto and tel.
// Everything else (javascript:, file:, data:, custom schemes) stays refused.
bool is_openable_link(std::string_view url) noexcept;

// True when `url` lies on the application's own origin.
bool is_app_origin(std::string_view url) noexcept;

}  // namespace kalvo::shell
