#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/sheet_data.hpp"

namespace kalvo {

struct SheetSummary {
  std::string name;
  uint64_t row_count = 0;
  uint64_t col_count = 0;
  std::vector<std::string> columns;
  bool is_secclass_compatible = false;
  bool is_wbs_compatible = false;
  bool is_secclass_v2 = false;
};

SheetSummary summarize_sheet(std::string_view name, const SheetData& sheet);

// The summary's is_secclass_v2: a second row that is a SECClasS V2 header.
bool is_secclass_v2_table(const SheetData& sheet);
// The summary's is_wbs_compatible: a name without a SECClasS table prefix, not starting with "_".
bool is_wbs_compatible_name(std::string_view name) noexcept;

}  // namespace kalvo
