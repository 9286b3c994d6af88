#include "engine/sheet_summary.hpp"

#include "engine/headers.hpp"

namespace kalvo {

SheetSummary summarize_sheet(std::string_view name, const SheetData& sheet) {
  SheetSummary s;
  s.name = std::string(name);
  s.row_count = sheet.row_count();
  // The header cells: row 2 of a classification table, or the only row there is.
  if (sheet.row_count() >= 2) {
    s.columns = sheet.row(1);
  } else if (sheet.row_count() == 1) {
    s.columns = sheet.row(0);
  }
  s.col_count = s.columns.size();
  s.is_secclass_v2 = sheet.row_count() >= 2 && find_secclass_v2_header(s.columns).has_value();
  s.is_secclass_compatible = has_secclass_prefix(name) || s.is_secclass_v2;
  s.is_wbs_compatible = is_wbs_compatible_name(name);
  return s;
}

bool is_secclass_v2_table(const SheetData& sheet) {
  return sheet.row_count() >= 2 && find_secclass_v2_header(sheet.row(1)).has_value();
}

bool is_wbs_compatible_name(std::string_view name) noexcept {
  return !has_secclass_prefix(name) && (name.empty() || name.front() != '_');
}

}  // namespace kalvo
