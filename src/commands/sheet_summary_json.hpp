#pragma once

#include <vector>

#include "commands/registry.hpp"
#include "engine/sheet_summary.hpp"

namespace kalvo::commands {

// {"name", "row_count", "col_count", "columns", "is_secclass_compatible", "is_wbs_compatible",
//  "is_secclass_v2"} in this order.
Json to_json(const SheetSummary& summary);
Json to_json(const std::vector<SheetSummary>& summaries);

}  // namespace kalvo::commands
