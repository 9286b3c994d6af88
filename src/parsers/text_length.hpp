#pragma once

#include <cstddef>

namespace kalvo {

// Texts stored one after another carry their length in front as a base-128 varint: one
// byte below 128, two below 16384.

// Writes the length of a text to `out`; returns the bytes written.
inline size_t put_text_length(size_t len, char (&out)[10]) noexcept {
  size_t n = 0;
  for (size_t v = len;; v >>= 7) {
    const auto byte = static_cast<unsigned char>(v & 0x7F);
    if (v < 0x80) {
      out[n++] = static_cast<char>(byte);
      return n;
    }
    out[n++] = static_cast<char>(byte | 0x80);
  }
}

// Reads the length at `p` and returns where the text begins.
inline const char* get_text_length(const char* p, size_t& len) noexcept {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  len = *q & 0x7F;
  for (unsigned shift = 7; *q++ & 0x80; shift += 7) len |= static_cast<size_t>(*q & 0x7F) << shift;
  return reinterpret_cast<const char*>(q);
}

}  // namespace kalvo
