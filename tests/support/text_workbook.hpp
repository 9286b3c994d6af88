#pragma once

// A plain-text form of a loaded workbook, easy for a fuzzer to mutate (fuzz/convert_export and
// its replayed findings): the first line holds option bytes; a line starting with a form feed
// opens a sheet and names it; every other line is a row with tab-separated cells. "\n", "\t", "\f"
// and "\\" inside a cell or a name stand for those characters. Rows before the first sheet line
// belong to a sheet "Folha1".

#include <string>

#include "parsers/workbook.hpp"

namespace kalvo::test {

struct TextWorkbook {
  std::string options;
  LoadedWorkbook workbook;
};

// Texts are made valid UTF-8, as the reader delivers them. Bounded: at most 32 sheets,
// 4096 rows and 256 cells a row are kept.
TextWorkbook parse_text_workbook(std::string_view bytes);

std::string format_text_workbook(std::string_view options, const LoadedWorkbook& workbook);

}  // namespace kalvo::test
