#include "engine/natural_order.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kalvo {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

int compare_natural(std::string_view a, std::string_view b) noexcept {
  // Sibling codes share most of their text. Equal bytes compare equal in this order too, so
  // the walk may start at the common prefix, backed up to the start of a digit run it ends
  // in: only that run, read whole, decides by value.
  const size_t shared = static_cast<size_t>(
      std::mismatch(a.begin(),
                    a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                    b.begin())
          .first -
      a.begin());
  size_t i = shared;
  while (i > 0 && is_digit(a[i - 1])) --i;
  size_t j = i;
  while (true) {
    if (i == a.size()) return j == b.size() ? 0 : -1;
    if (j == b.size()) return 1;
    if (is_digit(a[i]) && is_digit(b[j])) {
      size_t ai = i, bj = j;
      while (ai < a.size() && is_digit(a[ai])) ++ai;
      while (bj < b.size() && is_digit(b[bj])) ++bj;
      std::string_view run_a = a.substr(i, ai - i), run_b = b.substr(j, bj - j);
      std::string_view sa = run_a.substr(std::min(run_a.find_first_not_of('0'), run_a.size()));
      std::string_view sb = run_b.substr(std::min(run_b.find_first_not_of('0'), run_b.size()));
      if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
      if (int c = sa.compare(sb); c != 0) return c < 0 ? -1 : 1;
      if (run_a.size() != run_b.size()) return run_a.size() < run_b.size() ? -1 : 1;
      i = ai;
      j = bj;
      continue;
    }
    // UTF-8 bytes compare in code point order, and a multi-byte character never holds an
    // ASCII byte, so walking bytes is walking characters here.
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
}

size_t table_rank(std::string_view code) noexcept {
  static constexpr std::array<std::string_view, kUnrankedTable> kTables = {
      "Co", "En", "Ac", "SL", "EF", "Ss", "Pr", "Ma", "FI", "PM", "Ro", "TE", "Zz"};
  for (size_t r = 0; r < kTables.size(); ++r) {
    if (kTables[r] == code) return r;
  }
  return kUnrankedTable;
}

bool top_level_less(std::string_view a, std::string_view b) noexcept {
  size_t ra = table_rank(a), rb = table_rank(b);
  if (ra != rb) return ra < rb;
  return compare_natural(a, b) < 0;
}

}  // namespace kalvo
