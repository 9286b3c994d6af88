#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tree.hpp"
#include "engine/validation.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

struct SecclassConvertOptions {
  std::vector<std::string> sheet_names;  // validated and converted in this order
};

// One table sheet as converted, for the caller's progress log.
struct SecclassSheetReport {
  std::string sheet;
  std::string table_code;
  uint32_t rows = 0;
};

struct SecclassConversion {
  ClassificationTree tree;
  SecclassStats stats;
  std::vector<SecclassSheetReport> sheets;
};

// A code cell that repeats a header ("Código", "code", "id", "nan") rather than holding an item.
bool is_secclass_header_word(std::string_view code);
// The whole trimmed cell is one or more of A-Z, a-z, 0-9 and "_".
bool is_valid_secclass_code(std::string_view code) noexcept;

// Checks the selected sheets in order: presence, size, header in row 2, and every data row's
// code and title. Duplicates are found across all sheets of the run.
ValidationResult validate_secclass(const LoadedWorkbook& workbook,
                                   const std::vector<std::string>& sheet_names);

// Builds one tree under the table nodes. Throws AppError SheetNotFound or ColumnNotFound when
// a sheet is gone or lacks its header (the workbook changed after validation).
SecclassConversion convert_secclass_sheets(const LoadedWorkbook& workbook,
                                           const std::vector<std::string>& sheet_names);
// The same tree, for a caller that needs the workbook no more: each sheet listed once gives
// back its cells as they are read (SheetData::release_rows_before).
SecclassConversion convert_secclass_sheets_releasing(LoadedWorkbook& workbook,
                                                     const std::vector<std::string>& sheet_names);

// Gives back the cells of the named sheets that the two functions above never read: past the
// first two rows, every column but the code and title ones. What they find, report and build
// stays the same; for a caller that converts the workbook and needs nothing else from it.
void drop_unread_secclass_cells(LoadedWorkbook& workbook,
                                const std::vector<std::string>& sheet_names);

// The columns those functions read past a table's first two rows, ascending, given those
// rows: the code and title ones; nothing when the rows hold no SECClasS V2 header (every
// column counts then). The first rows and this answer keep a read's cells to these columns.
inline constexpr size_t kSecclassHeadRows = 2;
std::optional<std::vector<size_t>> secclass_columns_read(const SheetData& first_rows);

}  // namespace kalvo
