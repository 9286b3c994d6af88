#include "xlsx/xlsx_api.hpp"

#include <stdexcept>
#include <string>

#ifdef KALVO_XLSX_LINKED

namespace kalvo::xlsx {

const XlsxApi& xlsx_api() {
  static const XlsxApi api{
      workbook_new_opt,       workbook_set_properties, workbook_add_format,  workbook_add_worksheet,
      workbook_close,         format_set_bold,         format_set_bg_color,  format_set_border,
      format_set_text_wrap,   format_set_align,        format_set_font_size, format_set_num_format,
      worksheet_write_string, worksheet_write_number,  worksheet_set_column, worksheet_freeze_panes,
      lxw_strerror,
  };
  return api;
}

}  // namespace kalvo::xlsx

#else

#include <dlfcn.h>

namespace kalvo::xlsx {
namespace {

constexpr const char* kSoname = "libxlsxwriter.so.4";

std::string loader_reason() {
  const char* reason = dlerror();
  return reason ? reason : "motivo desconhecido";
}

template <typename Fn>
Fn function(void* handle, const char* name) {
  dlerror();
  void* found = dlsym(handle, name);
  if (!found)
    throw std::runtime_error(std::string("a biblioteca ") + kSoname + " não tem " + name + " (" +
                             loader_reason() + ")");
  return reinterpret_cast<Fn>(found);
}

XlsxApi load() {
  // Never closed: the table is used for the rest of the process.
  void* lib = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!lib)
    throw std::runtime_error(std::string("a biblioteca ") + kSoname + " não se carrega (" +
                             loader_reason() + ")");
#define KALVO_XLSX_FN(name) function<decltype(&name)>(lib, #name)
  return XlsxApi{
      KALVO_XLSX_FN(workbook_new_opt),       KALVO_XLSX_FN(workbook_set_properties),
      KALVO_XLSX_FN(workbook_add_format),    KALVO_XLSX_FN(workbook_add_worksheet),
      KALVO_XLSX_FN(workbook_close),         KALVO_XLSX_FN(format_set_bold),
      KALVO_XLSX_FN(format_set_bg_color),    KALVO_XLSX_FN(format_set_border),
      KALVO_XLSX_FN(format_set_text_wrap),   KALVO_XLSX_FN(format_set_align),
      KALVO_XLSX_FN(format_set_font_size),   KALVO_XLSX_FN(format_set_num_format),
      KALVO_XLSX_FN(worksheet_write_string), KALVO_XLSX_FN(worksheet_write_number),
      KALVO_XLSX_FN(worksheet_set_column),   KALVO_XLSX_FN(worksheet_freeze_panes),
      KALVO_XLSX_FN(lxw_strerror),
  };
#undef KALVO_XLSX_FN
}

}  // namespace

const XlsxApi& xlsx_api() {
  // Set once, read only after: the table of a library that is never unloaded.
  static const XlsxApi api = load();
  return api;
}

}  // namespace kalvo::xlsx

#endif
