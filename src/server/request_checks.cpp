#include "server/request_checks.hpp"

#include <cstdlib>

#include "base/ascii.hpp"

namespace kalvo::server {
namespace {

std::string_view trim_ows(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "127.0.0.1:PORT" or "localhost:PORT" exactly.
bool is_own_authority(std::string_view authority, int port) noexcept {
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return false;
  auto name = authority.substr(0, colon);
  auto digits = authority.substr(colon + 1);
  if (digits != std::to_string(port)) return false;
  return name == "127.0.0.1" || ascii_equal_ignoring_case(name, "localhost");
}

}  // namespace

bool is_own_host(std::string_view host_header, int port) noexcept {
  return is_own_authority(trim_ows(host_header), port);
}

bool is_own_origin(std::string_view origin_header, int port) noexcept {
  auto origin = trim_ows(origin_header);
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() ||
      !ascii_equal_ignoring_case(origin.substr(0, scheme.size()), scheme)) {
    return false;
  }
  return is_own_authority(origin.substr(scheme.size()), port);
}

std::vector<std::string_view> cookie_values(std::string_view header, std::string_view name) {
  std::vector<std::string_view> values;
  while (!header.empty()) {
    auto semi = header.find(';');
    auto pair = trim_ows(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim_ows(pair.substr(0, eq)) == name) {
      auto value = trim_ows(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      values.push_back(value);
    }
  }
  return values;
}

bool accepts_brotli(std::string_view header) noexcept {
  while (!header.empty()) {
    auto comma = header.find(',');
    auto item = trim_ows(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    auto semi = item.find(';');
    if (!ascii_equal_ignoring_case(trim_ows(item.substr(0, semi)), "br")) continue;
    if (semi == std::string_view::npos) return true;
    auto param = trim_ows(item.substr(semi + 1));
    if (param.size() < 2 || ascii_lower(param[0]) != 'q' || param[1] != '=') {
      return true;
    }
    std::string weight(trim_ows(param.substr(2)));
    return std::strtod(weight.c_str(), nullptr) > 0.0;
  }
  return false;
}

}  // namespace kalvo::server
