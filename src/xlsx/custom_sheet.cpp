#include "xlsx/custom_sheet.hpp"

namespace kalvo::xlsx {

std::string_view custom_sheet_name(bool english) {
  return english ? "Classification" : "Classificacao";
}

Row custom_header(bool english, bool availability) {
  Row header = english ? Row{"code", "title", "parent", "description", "type"}
                       : Row{"codigo", "titulo", "parent", "descricao", "tipo"};
  if (availability) header.emplace_back(english ? "availability" : "disponibilidade");
  return header;
}

void write_custom_header(Book& book, lxw_worksheet* sheet, const Row& header) {
  book.write_row(sheet, 0, header, book.header());
  book.set_widths(sheet, {{0, 0, 10}, {1, 1, 48}, {2, 2, 10}, {3, 3, 90}, {4, 4, 8}});
  if (header.size() > 5) book.set_width(sheet, 5, 5, 16);
  book.freeze_rows(sheet, 1);
}

}  // namespace kalvo::xlsx
