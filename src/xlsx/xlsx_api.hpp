#pragma once

#include <xlsxwriter.h>

namespace kalvo::xlsx {

// The functions of libxlsxwriter the book calls. On Linux they are taken from
// libxlsxwriter.so.4 the first time a workbook is written, so that `kalvo` itself still loads
// only the C runtime (and a process that never writes a workbook loads no more); the Windows
// build links the static library. Only the header is used at build time on Linux.
struct XlsxApi {
  decltype(&workbook_new_opt) new_opt;
  decltype(&workbook_set_properties) set_properties;
  decltype(&workbook_add_format) add_format;
  decltype(&workbook_add_worksheet) add_worksheet;
  decltype(&workbook_close) close;
  decltype(&format_set_bold) set_bold;
  decltype(&format_set_bg_color) set_bg_color;
  decltype(&format_set_border) set_border;
  decltype(&format_set_text_wrap) set_text_wrap;
  decltype(&format_set_align) set_align;
  decltype(&format_set_font_size) set_font_size;
  decltype(&format_set_num_format) set_num_format;
  decltype(&worksheet_write_string) write_string;
  decltype(&worksheet_write_number) write_number;
  decltype(&worksheet_set_column) set_column;
  decltype(&worksheet_freeze_panes) freeze_panes;
  decltype(&lxw_strerror) strerror;
};

// Loaded once; throws std::runtime_error naming the library and the loader's reason when it
// cannot be loaded (a later call tries again).
const XlsxApi& xlsx_api();

}  // namespace kalvo::xlsx
