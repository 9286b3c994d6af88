#pragma once

// Workbooks built in memory from rows of texts, as the reader would deliver them.

#include <string>
#include <utility>
#include <vector>

#include "parsers/workbook.hpp"

namespace kalvo::test {

using Rows = std::vector<std::vector<std::string>>;
using NamedRows = std::vector<std::pair<std::string, Rows>>;

// The sheets in tab order, as if read from "/tmp/<file_name>".
inline LoadedWorkbook workbook_of(const NamedRows& sheets, const std::string& file_name) {
  LoadedWorkbook wb{file_name, "/tmp/" + file_name, {}};
  for (const auto& [name, rows] : sheets) wb.sheets.push_back({name, SheetData::from_rows(rows)});
  return wb;
}

}  // namespace kalvo::test
