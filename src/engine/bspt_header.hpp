#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// Column positions of a bSPT WBS header row, counted from 0. The first four are required.
struct WbsColumns {
  size_t level = 0;
  size_t code = 0;
  size_t kind = 0;
  size_t description = 0;
  std::optional<size_t> loin;
  std::optional<size_t> ifc_class;
  std::optional<size_t> predefined_type;
  std::optional<size_t> object_type;
  std::optional<size_t> ifc_property;
  std::optional<size_t> ef_code;
  std::optional<size_t> ef_description;
  std::optional<size_t> ss_code;
  std::optional<size_t> ss_description;
  std::optional<size_t> pr_code;
  std::optional<size_t> pr_description;
  std::optional<size_t> examples;
  std::optional<size_t> observations;
  std::optional<size_t> units;
};

// Header-cell key of the bSPT matcher: normalize_header with ñ also folded to n, so runs of
// spaces, punctuation and accents do not matter ("SECClasS       Código EF" matches).
std::string normalize_bspt_header(std::string_view text);

// Finds each column as the first cell from the left equal, after normalisation, to one of its
// accepted header texts; nothing when level, code, kind or description is missing.
std::optional<WbsColumns> match_bspt_header(const std::vector<std::string>& row);

}  // namespace kalvo
