#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace kalvo::xlsx {

inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxCols = 16384;

inline std::string_view trim_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// An unsigned number, white space around it allowed.
inline bool parse_u32(std::string_view s, uint32_t& out) {
  if (!s.empty() && s.size() <= 9) {  // the usual case: nothing but a few digits
    uint32_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    if (i == s.size()) {
      out = v;
      return true;
    }
  }
  s = trim_space(s);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "B12" -> row 11, column 1. False when malformed or beyond XFD1048576.
inline bool parse_cell_ref(std::string_view s, uint32_t& row, uint32_t& col) {
  size_t i = 0;
  uint32_t c = 0;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<uint32_t>(ch - 'A' + 1);
    if (c > kMaxCols) return false;
  }
  if (i == 0 || i == s.size()) return false;
  uint32_t r = 0;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + static_cast<uint32_t>(ch - '0');
    if (r > kMaxRows) return false;
  }
  if (r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

}  // namespace kalvo::xlsx
