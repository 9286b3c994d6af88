#include "engine/headers.hpp"

#include <span>

#include "base/unicode.hpp"

namespace kalvo {
namespace {

// The accented letters folded to their base letter; any other non-ASCII letter is kept.
char fold_accent(char32_t cp) noexcept {
  switch (cp) {
    case U'à':
    case U'á':
    case U'â':
    case U'ã':
    case U'ä':
      return 'a';
    case U'ç':
      return 'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
      return 'e';
    case U'ì':
    case U'í':
    case U'î':
    case U'ï':
      return 'i';
    case U'ò':
    case U'ó':
    case U'ô':
    case U'õ':
    case U'ö':
      return 'o';
    case U'ù':
    case U'ú':
    case U'û':
    case U'ü':
      return 'u';
    default:
      return 0;
  }
}

bool is_ascii_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::optional<size_t> find_column(const std::vector<std::string>& normalized,
                                  std::span<const std::string_view> aliases) {
  for (size_t i = 0; i < normalized.size(); ++i) {
    for (auto alias : aliases) {
      if (normalized[i] == alias) return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string normalize_header(std::string_view text) {
  const std::string lower = text::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  size_t pos = 0;
  while (pos < lower.size()) {
    const char c = lower[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (is_ascii_alnum(c)) out += c;
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t cp = text::next_code_point(lower, pos);
    if (char base = fold_accent(cp)) {
      out += base;
    } else if (text::is_alphabetic(cp) || text::is_numeric(cp)) {
      out.append(lower, start, pos - start);
    }
  }
  return out;
}

std::optional<SecclassHeader> find_secclass_v2_header(const std::vector<std::string>& row) {
  // The aliases as normalize_header leaves them.
  static constexpr std::array<std::string_view, 2> kCode = {"codigo", "code"};
  static constexpr std::array<std::string_view, 4> kTitle = {"titulo", "title", "nome", "name"};
  static constexpr std::array<std::string_view, 2> kLevel = {"nivel", "level"};

  std::vector<std::string> normalized;
  normalized.reserve(row.size());
  for (const auto& cell : row) normalized.push_back(normalize_header(cell));

  auto code = find_column(normalized, kCode);
  if (!code) return std::nullopt;
  auto title = find_column(normalized, kTitle);
  if (!title) return std::nullopt;
  auto level = find_column(normalized, kLevel);
  if (!level) return std::nullopt;
  return SecclassHeader{*code, *title, *level};
}

bool has_secclass_prefix(std::string_view sheet_name) noexcept {
  for (auto prefix : kSecclassPrefixes) {
    if (sheet_name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace kalvo
