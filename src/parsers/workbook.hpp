#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/sheet_data.hpp"

namespace kalvo {

class Executor;

struct NamedSheet {
  std::string name;
  SheetData data;
};

// A workbook read whole into text cells. Sheets keep the workbook's tab order.
struct LoadedWorkbook {
  std::string file_name;  // last path component, invalid UTF-8 replaced; "" when none
  std::string path;       // exactly as the caller gave it
  std::vector<NamedSheet> sheets;

  // Exact, case-sensitive lookup; the first sheet of that name.
  const SheetData* find(std::string_view name) const noexcept {
    for (const auto& s : sheets)
      if (s.name == name) return &s.data;
    return nullptr;
  }
};

// Reads every sheet of the Office Open XML workbook at `path` into text cells, sharing the
// work of large workbooks with `executor`'s free threads.
// Throws AppError(ExcelProcessing) with the reader's message when the file cannot be used.
LoadedWorkbook read_workbook(const std::string& path, Executor& executor);
// The same with an executor of its own for this call.
LoadedWorkbook read_workbook(const std::string& path);

}  // namespace kalvo
