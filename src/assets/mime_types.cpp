#include "assets/mime_types.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/ascii.hpp"

namespace kalvo::assets {
namespace {

// Scripts are text/javascript: WebKit refuses module scripts under any other type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kByExtension{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"wasm", "application/wasm"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

}  // namespace

std::string_view mime_type_for(std::string_view path) noexcept {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 16) {
    return "application/octet-stream";
  }
  char ext[16] = {};
  auto raw = name.substr(dot + 1);
  std::transform(raw.begin(), raw.end(), ext, [](char c) { return ascii_lower(c); });
  std::string_view lowered(ext, raw.size());
  for (const auto& [e, mime] : kByExtension) {
    if (e == lowered) return mime;
  }
  return "application/octet-stream";
}

}  // namespace kalvo::assets
