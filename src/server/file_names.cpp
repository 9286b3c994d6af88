#include "server/file_names.hpp"

#include <utility>

#include "base/unicode.hpp"

namespace kalvo::server {
namespace {

// Linux's NAME_MAX.
constexpr size_t kMaxNameBytes = 255;

}  // namespace

std::optional<std::string> sanitize_file_name(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (safe.empty() || safe == "." || safe == ".." || safe.size() > kMaxNameBytes) {
    return std::nullopt;
  }
  if (text::make_valid_utf8(safe) != safe) return std::nullopt;
  return safe;
}

std::string attachment_disposition(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "attachment; filename*=UTF-8''";
  for (unsigned char c : name) {
    // attr-char of RFC 8187: ALPHA / DIGIT / "!#$&+-.^_`|~"
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string size_limit_text(std::uint64_t bytes) {
  static constexpr std::pair<std::uint64_t, const char*> kUnits[] = {
      {1ull << 40, "TiB"}, {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
  for (auto [unit, label] : kUnits) {
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + label;
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace kalvo::server
