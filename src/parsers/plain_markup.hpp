#pragma once

// Byte-level matching of the plainest markup of a worksheet or shared-strings part, over the
// bytes of xml::Scanner::plain_bytes(): their characters are checked, and a NUL byte follows
// them within the buffer. Nothing here takes a NUL, so scanning stops there without a bound;
// a caller still refuses whatever ends past the bytes it was given. The tests are stricter than
// XML's: whatever fails one is left to the scanner's events, which decide as they always do.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parsers/xml_scanner.hpp"

namespace kalvo::xlsx::plain {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// Whether `p` starts with `literal`, compared a byte at a time so as not to read past a NUL.
template <size_t N>
inline bool at(const char* p, const char (&literal)[N]) {
  for (size_t i = 0; i + 1 < N; ++i)
    if (p[i] != literal[i]) return false;
  return true;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

namespace detail {
template <bool attribute>
constexpr std::array<bool, 256> make_stops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;  // and NUL
  t[static_cast<unsigned char>('<')] = true;
  t[static_cast<unsigned char>('&')] = true;
  if (attribute) {
    t[static_cast<unsigned char>('"')] = true;
    t[static_cast<unsigned char>('\'')] = true;
  } else {
    t[static_cast<unsigned char>('\t')] = t[static_cast<unsigned char>('\n')] = false;
    t[static_cast<unsigned char>(']')] = true;
  }
  return t;
}
inline constexpr auto kValueStops = make_stops<true>();
inline constexpr auto kTextStops = make_stops<false>();
}  // namespace detail

// The first byte from `p` on that ends a plain attribute value: a quote, or what is not plain
// in a value (a reference, a control character, '<').
inline const char* value_end(const char* p) {
  while (!detail::kValueStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

struct Attribute {
  std::string_view name;   // as written, with its prefix
  std::string_view local;  // after the prefix
  std::string_view value;  // as written: nothing in it would be decoded or normalised
};

// The attributes of a start tag, from just after the element's name to past its '>' (or
// "/>", then `self_closing`). False when one is not plain: a name other than letters and
// digits with at most one prefix, which must be declared (and not xmlns); a reference,
// control character or '<' in a value; a missing space or quote; two of one name; more than
// `max` of them.
inline bool attributes(const char*& at_tag, const xml::Scanner& s, Attribute* out, size_t max,
                       size_t& count, bool& self_closing) {
  const char* p = at_tag;
  count = 0;
  self_closing = false;
  for (;;) {
    const char* before = p;
    p = skip_space(p);
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (p[1] != '>') return false;
      p += 2;
      self_closing = true;
      break;
    }
    if (p == before || count == max) return false;
    const char* name = p;
    const char* local = p;
    while (is_name_byte(*p)) ++p;
    if (*p == ':' && p > name) {
      local = ++p;
      while (is_name_byte(*p)) ++p;
    }
    if (p == local || is_digit(*name) || is_digit(*local)) return false;
    Attribute& a = out[count];
    a.name = std::string_view(name, static_cast<size_t>(p - name));
    a.local = std::string_view(local, static_cast<size_t>(p - local));
    if (local != name) {
      const std::string_view prefix(name, static_cast<size_t>(local - 1 - name));
      if (prefix == "xmlns" || !s.declares_prefix(prefix)) return false;
    } else if (a.name == "xmlns") {
      return false;
    }
    for (size_t i = 0; i < count; ++i)
      if (out[i].name[0] == a.name[0] && out[i].name == a.name) return false;
    if (*p != '=') {
      p = skip_space(p);
      if (*p != '=') return false;
    }
    ++p;
    if (*p != '"' && *p != '\'') {
      p = skip_space(p);
      if (*p != '"' && *p != '\'') return false;
    }
    const char quote = *p++;
    const char* value = p;
    p = value_end(p);
    if (*p != quote) return false;
    a.value = std::string_view(value, static_cast<size_t>(p - value));
    ++p;
    ++count;
  }
  at_tag = p;
  return true;
}

// Character data up to the next '<', when nothing in it would be decoded or normalised (a
// reference, a carriage return) and it cannot hold "]]>".
inline bool text(const char*& p, std::string_view& out) {
  const char* b = p;
  while (!detail::kTextStops[static_cast<unsigned char>(*p)]) ++p;
  if (*p != '<') return false;
  out = std::string_view(b, static_cast<size_t>(p - b));
  return true;
}

}  // namespace kalvo::xlsx::plain
