#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/system_sheet.hpp"
#include "parsers/sheet_data.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

// The three classifications a workbook may hold, each with its converter, its stored tree and
// its page.
enum class ClassificationKind { SecClass, Wbs, Custom };

// What a loaded workbook holds for each conversion, decided by the rules the converters and
// the sheet summaries use, so that no host keeps a copy of one.
struct WorkbookDescription {
  // The first kind the workbook serves, in the order SECClasS, WBS, custom; none when it
  // serves none of them.
  std::optional<ClassificationKind> suggested_page;
  // The SECClasS V2 tables, in tab order.
  std::vector<std::string> secclass_tables;
  // The WBS working sheet: the first WBS-compatible sheet, else the first sheet.
  std::optional<std::string> wbs_sheet;
  // Whether that sheet's third row is a bSPT header.
  bool wbs_is_bspt = false;
  // The sheet the custom conversion reads.
  std::optional<std::string> custom_sheet;
  // The WBS-compatible sheets whose third row is a bSPT header, in tab order: the sheets the
  // WBS page offers first.
  std::vector<std::string> bspt_sheets;
  // Beside a custom sheet, the system sheet's metadata and structure, when it gives either.
  std::optional<SystemSheet> custom_system;
};

WorkbookDescription describe_workbook(const LoadedWorkbook& workbook);

// A sheet of at least three rows whose third row is a bSPT header.
bool is_bspt_sheet(const SheetData& sheet);

// The sheets where a kind's part of the description is found: a read that keeps only these
// describes that kind as a read of the whole workbook does (except the WBS working sheet's
// fallback to a first sheet that is not WBS-compatible, which such a read does not hold).
SheetFilter sheets_describing(ClassificationKind kind);

// What a conversion of `kind` converts when the caller names no sheet: the SECClasS tables,
// or the WBS working sheet when it is WBS-compatible. Empty when there is nothing to convert,
// and always for the custom kind, whose conversion finds its sheet itself.
std::vector<std::string> plan_conversion(ClassificationKind kind,
                                         const WorkbookDescription& description);

}  // namespace kalvo
