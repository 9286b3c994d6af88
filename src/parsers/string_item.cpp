#include "parsers/string_item.hpp"

#include <fmt/format.h>

#include "base/app_error.hpp"
#include "parsers/cell_text.hpp"

namespace kalvo::xlsx {

void limit_exceeded(const xml::Scanner& s, const std::string& what) {
  throw AppError(AppError::Kind::ExcelProcessing, "Xml error: " + s.part_name() + ": " + what);
}

void append_limited(const xml::Scanner& s, std::string& out, size_t from, uint64_t max_bytes,
                    std::string_view what) {
  s.append_text(out);
  if (out.size() - from > max_bytes)
    limit_exceeded(s, fmt::format("{} is longer than {} bytes", what, max_bytes));
}

void decode_escapes_from(std::string& s, size_t from) {
  if (s.size() - from < 7) return;
  size_t n = decode_x_escapes(s.data() + from, s.size() - from);
  s.resize(from + n);
}

}  // namespace kalvo::xlsx
