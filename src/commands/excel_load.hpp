#pragma once

#include <string>

#include "commands/registry.hpp"
#include "parsers/workbook.hpp"

namespace kalvo::commands {

// load_excel_file with only the sheets that `filter` keeps, for a conversion that needs no
// others: the same logs, state changes and failure texts; the result lists the kept sheets.
Outcome load_excel_sheets(SharedAppState& state, const std::string& path,
                          const SheetFilter& filter);

}  // namespace kalvo::commands
