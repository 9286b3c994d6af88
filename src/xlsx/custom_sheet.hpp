#pragma once

#include <string_view>

#include "xlsx/xlsx_book.hpp"

namespace kalvo::xlsx {

// The data sheet of the custom layout as the templates lay it out: its name, its header in the
// workbook's language, the template's header format, widths and frozen header row.
std::string_view custom_sheet_name(bool english);
// code, title, parent, description, type; with `availability`, the availability column after.
Row custom_header(bool english, bool availability);
void write_custom_header(Book& book, lxw_worksheet* sheet, const Row& header);

}  // namespace kalvo::xlsx
