#pragma once

#include <string>
#include <vector>

#include "parsers/workbook.hpp"

namespace kalvo::test {

// The names of a loaded workbook's sheets, in tab order.
inline std::vector<std::string> sheet_names(const LoadedWorkbook& workbook) {
  std::vector<std::string> out;
  for (const auto& s : workbook.sheets) out.push_back(s.name);
  return out;
}

}  // namespace kalvo::test
