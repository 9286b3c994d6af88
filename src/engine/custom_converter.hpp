#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/tree.hpp"
#include "engine/validation.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

// Every issue of the custom conversion names this sheet, whatever the found sheet is called.
inline constexpr std::string_view kCustomSheetLabel = "Classificacao";

// Header positions of the custom layout, counted from 0.
struct CustomColumns {
  size_t code = 0;
  size_t title = 0;
  std::optional<size_t> parent;
  std::optional<size_t> description;
  std::optional<size_t> type;  // recognised, never used
  std::optional<size_t> availability;
};

// An availability cell: ModelElement, Zone or None, ASCII case ignored; empty gives Unset.
// Nothing for any other value.
std::optional<Availability> parse_availability(std::string_view cell);

// Whether a sheet of that name can be the custom sheet: trimmed and lower-cased, it is
// "classificacao" or "classification".
bool is_custom_sheet_name(std::string_view name);

// The first sheet in tab order whose name, trimmed and lower-cased, is "classificacao" or
// "classification"; nullptr when none is.
const NamedSheet* find_custom_sheet(const LoadedWorkbook& workbook);

// Matches the header row (trimmed cells, ASCII letters compared without case). The error
// detail names the missing required column: "codigo/code" or "titulo/title".
struct CustomHeaderMatch {
  std::optional<CustomColumns> columns;
  std::string_view missing;
};
CustomHeaderMatch match_custom_header(const SheetData& sheet);

// Validates the custom sheet: presence, size, header, then every data row and finally the
// explicit parents. A workbook whose system sheet says its structure is explicit
// (engine/system_sheet.hpp) is checked as an explicit tree: cells are taken as written, an
// empty title is allowed, and a parent must be the code of a row.
ValidationResult validate_custom(const LoadedWorkbook& workbook);

// Builds the tree from the data rows. An explicit tree has the rows with an empty parent as
// its roots and every other row as a child of its parent, both in row order; its texts are
// kept exactly, and no node is made for a code's prefixes. Throws AppError SheetNotFound or
// ColumnNotFound when the sheet or a required column is gone (the workbook changed after
// validation).
ClassificationTree convert_custom(const LoadedWorkbook& workbook);

}  // namespace kalvo
