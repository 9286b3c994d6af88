#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/bspt_header.hpp"
#include "engine/tree.hpp"
#include "engine/validation.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

struct WbsConvertOptions {
  bool include_informatives = false;
  bool include_examples = false;
};

enum class RowKind { Group, Article, Informative, Other };

// The kind cell trimmed and upper-cased: exactly G, A or I; anything else is Other.
RowKind row_kind(std::string_view cell);
// A code cell that repeats a header (código, code, id, nan, wbs, nível, level ...).
bool is_wbs_header_word(std::string_view code);
// One or more Unicode decimal digits and full stops, nothing else.
bool is_valid_wbs_code(std::string_view code) noexcept;

struct WbsValidation {
  ValidationResult validation;
  bool bspt_detected = true;  // false only when the header row was not recognised
};

// Checks the sheet: presence, size, the bSPT header in row 3, then every coded row's code,
// uniqueness and description.
WbsValidation validate_wbs(const LoadedWorkbook& workbook, std::string_view sheet_name);

struct WbsConversion {
  ClassificationTree tree;
  WbsStats stats;
  std::optional<std::string> system_name;  // row 2's first non-blank cell
};

// Builds the tree of groups, articles and (by the options) generated informative and example
// articles. Throws AppError SheetNotFound or ColumnNotFound when the sheet is gone or its header
// is no longer accepted (the workbook changed after validation).
WbsConversion convert_wbs_sheet(const LoadedWorkbook& workbook, std::string_view sheet_name,
                                const WbsConvertOptions& options);

// The description of a generated informative article, from one informative row.
std::string informative_text(const SheetData& sheet, size_t row, const WbsColumns& columns);

}  // namespace kalvo
