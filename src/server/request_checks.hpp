#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo::server {

// The checks every request passes before anything runs: the Host names this server (so a
// rebound DNS name cannot reach it), an Origin, when present, is the server's own.
bool is_own_host(std::string_view host_header, int port) noexcept;
bool is_own_origin(std::string_view origin_header, int port) noexcept;

// The values of every cookie `name` in a Cookie header, in order.
std::vector<std::string_view> cookie_values(std::string_view cookie_header, std::string_view name);

// Whether an Accept-Encoding header accepts Brotli ("br" listed with a weight above zero).
bool accepts_brotli(std::string_view accept_encoding) noexcept;

}  // namespace kalvo::server
