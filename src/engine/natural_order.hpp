#pragma once

#include <cstddef>
#include <string_view>

namespace kalvo {

// Order of codes in which runs of ASCII digits compare by value: 1.2 < 1.10, Ss_25_2 <
// Ss_25_10, and 1.1 < 1.01 (equal values: more leading zeros is greater). Other characters
// compare by code point, so upper case comes before lower case. Distinct texts never compare
// equal. Returns <0, 0 or >0.
int compare_natural(std::string_view a, std::string_view b) noexcept;

inline bool natural_less(std::string_view a, std::string_view b) noexcept {
  return compare_natural(a, b) < 0;
}

// Rank of a top-level code in the SECClasS table order Co, En, Ac, SL, EF, Ss, Pr, Ma, FI, PM,
// Ro, TE, Zz (0 to 12, exact match); every other code ranks after them all.
inline constexpr size_t kUnrankedTable = 13;
size_t table_rank(std::string_view code) noexcept;

// Order of the top-level items of a document: by table rank, then naturally.
bool top_level_less(std::string_view a, std::string_view b) noexcept;

}  // namespace kalvo
