#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/system_metadata.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

// The "Sistema" ("System") sheet of a custom workbook: label/value rows that describe the
// classification system and, with the row "Estrutura" = "explícita", say that the workbook
// holds an explicit tree (see convert_custom). The Archicad import writes it.
struct SystemSheet {
  bool explicit_tree = false;
  // The metadata fields that have a row; a row with an empty value gives an empty text.
  std::optional<std::string> name;
  std::optional<std::string> edition_version;
  std::optional<EditionDate> edition_date;
  std::optional<std::string> description;
  std::optional<std::string> source;

  bool has_metadata() const noexcept {
    return name || edition_version || edition_date || description || source;
  }
  // `defaults` with every field this sheet gives replaced.
  SystemMetadata applied_to(SystemMetadata defaults) const;
};

// The labels and values the import writes, in the workbook's language.
struct SystemSheetTexts {
  std::string_view sheet;
  std::string_view name, edition_version, edition_date, description, source, structure;
  std::string_view explicit_value;
};
const SystemSheetTexts& system_sheet_texts(bool english);

// Trimmed and lower-cased, "sistema" or "system".
bool is_system_sheet_name(std::string_view name);

// Reads the first sheet in tab order that qualifies by name. Labels are matched as header
// cells are (accents, case and everything but letters and digits aside), in either language;
// values are kept exactly as written. An edition date is YEAR-MONTH-DAY (a time after it is
// ignored); a date that does not read so gives no date. Without such a sheet, or without a
// recognised row, nothing is given.
SystemSheet read_system_sheet(const LoadedWorkbook& workbook);

// The edition date as the sheet writes it: YYYY-MM-DD.
std::string edition_date_text(const EditionDate& date);

}  // namespace kalvo
