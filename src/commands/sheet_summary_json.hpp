#pragma once

#include <vector>

#include "commands/registry.hpp"
#include "engine/sheet_summary.hpp"
#include "engine/workbook_description.hpp"

namespace kalvo::commands {

// {"name", "row_count", "col_count", "columns", "is_secclass_compatible", "is_wbs_compatible",
//  "is_secclass_v2"} in this order.
Json to_json(const SheetSummary& summary);
Json to_json(const std::vector<SheetSummary>& summaries);

// {"suggested_page" ("secclass", "wbs", "custom" or null), "secclass_tables", "wbs_sheet",
//  "wbs_is_bspt", "custom_sheet", "bspt_sheets"} in this order; an absent sheet is null.
Json to_json(const WorkbookDescription& description);

}  // namespace kalvo::commands
