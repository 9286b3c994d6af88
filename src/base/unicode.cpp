#include "base/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "base/utf8.hpp"

namespace kalvo::text {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Made at build time from the Unicode Character Database's DerivedCoreProperties.txt.
constexpr CodePointRange kAlphabetic[] = {
#include "base/alphabetic_ranges.inc"
};

}  // namespace

char32_t next_code_point(std::string_view s, size_t& pos) noexcept {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0) {
    pos += 1;
    return 0xFFFD;
  }
  pos += static_cast<size_t>(n);
  return static_cast<char32_t>(cp);
}

bool is_white_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view s) noexcept {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t probe = start;
    char32_t cp = next_code_point(s, probe);
    if (probe != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) noexcept { return trim(s).empty(); }

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t cp = next_code_point(s, pos);
    if (cp == 0xFFFD && pos == start + 1) {
      out += s[start];
      continue;
    }
    if (cp == 0x130) {  // İ lower-cases to i + combining dot above
      out += "i\xCC\x87";
      continue;
    }
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

std::string fold_for_search(std::string_view s) {
  // Most codes and many titles are ASCII, and a tree of a million items is folded whole.
  if (std::all_of(s.begin(), s.end(),
                  [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; })) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  const std::string valid = make_valid_utf8(s);
  utf8proc_uint8_t* folded = nullptr;
  const auto n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
      static_cast<utf8proc_ssize_t>(valid.size()), &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT |
                                     UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK));
  if (n < 0) return to_lower(valid);  // only on running out of memory
  std::string out(reinterpret_cast<const char*>(folded), static_cast<size_t>(n));
  std::free(folded);
  return out;
}

std::string make_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    char32_t cp = next_code_point(s, pos);
    if (cp == 0xFFFD && pos == start + 1 && s.substr(start, 3) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

bool is_alphabetic(char32_t cp) noexcept {
  // The Alphabetic property: the letters, letter numbers and the marks that belong to words
  // (U+0345, the vowel signs of Indic scripts), which the categories alone do not give.
  const auto* end = std::end(kAlphabetic);
  const auto* it =
      std::upper_bound(std::begin(kAlphabetic), end, cp,
                       [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(kAlphabetic) && cp <= std::prev(it)->last;
}

bool is_numeric(char32_t cp) noexcept {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO;
}

size_t code_point_count(std::string_view s) noexcept {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    next_code_point(s, pos);
    ++n;
  }
  return n;
}

}  // namespace kalvo::text
