#include "shell/link_policy.hpp"

#include <array>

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

}  // namespace kalvo::shell
