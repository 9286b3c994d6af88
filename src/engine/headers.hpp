#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// Header-cell key: full lower case, common Portuguese accents folded, only letters and digits
// kept ("Código" and "CODIGO" both give "codigo"; "Code: " gives "code").
std::string normalize_header(std::string_view text);

// Column positions of a SECClasS V2 header row, counted from 0.
struct SecclassHeader {
  size_t code = 0;
  size_t title = 0;
  size_t level = 0;
};

// Finds the code, title and level columns (first match from the left for each, compared by
// whole normalised text); nothing when any one is missing.
std::optional<SecclassHeader> find_secclass_v2_header(const std::vector<std::string>& row);

// The thirteen SECClasS table prefixes, in the order they are tried.
inline constexpr std::array<std::string_view, 13> kSecclassPrefixes = {
    "Co-", "En-", "Ac-", "SL-", "EF-", "Ss-", "Pr-", "Ma-", "FI-", "PM-", "Ro-", "TE-", "Zz-"};

// Byte-for-byte, case-sensitive test of the start of a sheet name against the prefixes.
bool has_secclass_prefix(std::string_view sheet_name) noexcept;

}  // namespace kalvo
