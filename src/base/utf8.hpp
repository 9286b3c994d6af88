#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kalvo::text {

// Writes the UTF-8 form of `cp` at `out` (room for four bytes) and returns the end. `cp` is a
// code point up to U+10FFFF; surrogates are written as they come, so callers that may meet them
// replace them first. Inline: the XML tokenizer and the cell-text decoder call it per character.
inline char* write_utf8(char* out, char32_t cp) noexcept {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(write_utf8(bytes, cp) - bytes));
}

// What the first byte of a multi-byte UTF-8 sequence announces: its length (0 when the byte
// cannot start a well-formed one), the code point's bits it carries, and the range the second
// byte must fall in so that the sequence is not overlong, a surrogate or past U+10FFFF.
struct Utf8Lead {
  size_t length;
  uint32_t bits;
  unsigned char second_low, second_high;
};
constexpr Utf8Lead utf8_lead(unsigned char c) noexcept {
  if (c >= 0xC2 && c <= 0xDF) return {2, c & 0x1Fu, 0x80, 0xBF};
  if (c >= 0xE0 && c <= 0xEF)
    return {3, c & 0x0Fu, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
  if (c >= 0xF0 && c <= 0xF4)
    return {4, c & 0x07u, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
  return {0, 0, 0, 0};
}

// Whether the n bytes at p are well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF).
inline bool is_valid_utf8(const char* p, size_t n) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Utf8Lead lead = utf8_lead(c);
    if (lead.length == 0 || i + lead.length > n) return false;
    if (s[i + 1] < lead.second_low || s[i + 1] > lead.second_high) return false;
    for (size_t k = 2; k < lead.length; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += lead.length;
  }
  return true;
}

}  // namespace kalvo::text
