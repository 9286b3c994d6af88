#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvo::server {

// The checks every request passes before anything runs: the Host names this server (so a
// rebound DNS name cannot reach it), an Origin, when present, is the server's own.
bool is_own_host(std::string_view host_header, int port) noexcept;
bool is_own_origin(std::string_view origin_header, int port) noexcept;

// The value of cookie `name` in a Cookie header, or nullopt.
std::optional<std::string_view> cookie_value(std::string_view cookie_header,
                                             std::string_view name) noexcept;

// Whether an Accept-Encoding header accepts Brotli ("br" listed with a weight above zero).
bool accepts_brotli(std::string_view accept_encoding) noexcept;

}  // namespace kalvo::server
