#pragma once

#include <string_view>

namespace kalvo {

// A path that reaches the system is cut at its first NUL, so "in\0.xlsx" would open "in":
// every command that takes a path, and every host that checks one, refuses such a path with
// this reason after its own error prefix.
inline constexpr std::string_view kPathWithNul = "o caminho contém o carácter NUL (U+0000)";

inline bool path_has_nul(std::string_view path) noexcept {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace kalvo
