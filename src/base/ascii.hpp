#pragma once

#include <string>
#include <string_view>

namespace kalvo {

// ASCII-only case folding, for names the formats and protocols define in ASCII (content types,
// part names, header tokens, log levels). Unlike std::tolower it ignores the locale; Unicode
// text uses text::to_lower.
constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

constexpr bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

constexpr bool ascii_starts_with_ignoring_case(std::string_view text,
                                               std::string_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         ascii_equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace kalvo
