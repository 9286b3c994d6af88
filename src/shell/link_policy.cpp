#include "shell/link_policy.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/ascii.hpp"
#include "shell/app_identity.hpp"

namespace kalvo::shell {

bool is_openable_link(std::string_view url) noexcept {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"http://", "https://",
                                                                "mailto:", "tel:"};
  // A control character or blank could make the handler read something else than was shown.
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  for (auto prefix : kPrefixes) {
    if (ascii_starts_with_ignoring_case(url, prefix) && url.size() > prefix.size()) return true;
  }
  return false;
}

bool is_app_origin(std::string_view url) noexcept {
  std::string_view origin = kUiOrigin;
  if (url.substr(0, origin.size()) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

std::optional<std::string> folder_link(std::string_view file_path) {
  namespace fs = std::filesystem;
  const fs::path file{std::string(file_path)};
  if (!file.is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(file, ec).parent_path();
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  // Every byte but the unreserved ones and "/" escaped, so that the handler reads the same path.
  std::string link = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto kept = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '.' || c == '_' || c == '~';
  };
  for (unsigned char c : folder.string()) {
    if (kept(c)) {
      link += static_cast<char>(c);
    } else {
      link += '%';
      link += kHex[c >> 4];
      link += kHex[c & 0xf];
    }
  }
  if (link.back() != '/') link += '/';
  return link;
}

}  // namespace kalvo::shell
