#include "support/text_workbook.hpp"

#include <vector>

#include "base/unicode.hpp"

namespace kalvo::test {
namespace {

constexpr size_t kMaxSheets = 32;
constexpr size_t kMaxRows = 4096;
constexpr size_t kMaxCells = 256;

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[i + 1];
      if (c == 'n' || c == 't' || c == 'f' || c == '\\') {
        out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'f' ? '\f' : '\\');
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return text::make_valid_utf8(out);
}

std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

TextWorkbook parse_text_workbook(std::string_view bytes) {
  TextWorkbook out;
  size_t nl = bytes.find('\n');
  out.options = std::string(bytes.substr(0, nl));
  bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);

  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> sheets;
  while (!bytes.empty()) {
    nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    if (!line.empty() && line[0] == '\f') {
      if (sheets.size() >= kMaxSheets) break;
      sheets.push_back({unescape(line.substr(1)), {}});
      continue;
    }
    if (sheets.empty()) sheets.push_back({"Folha1", {}});
    auto& rows = sheets.back().second;
    if (rows.size() >= kMaxRows) continue;
    std::vector<std::string> row;
    if (!line.empty()) {
      size_t start = 0;
      for (;;) {
        size_t tab = line.find('\t', start);
        row.push_back(unescape(line.substr(start, tab - start)));
        if (tab == std::string_view::npos || row.size() >= kMaxCells) break;
        start = tab + 1;
      }
    }
    rows.push_back(std::move(row));
  }
  // The reader's rectangle starts at the first row holding a cell; so does this one.
  for (auto& [name, rows] : sheets) {
    auto blank = [](const std::vector<std::string>& r) {
      for (const auto& c : r)
        if (!c.empty()) return false;
      return true;
    };
    while (!rows.empty() && blank(rows.back())) rows.pop_back();
    size_t first = 0;
    while (first < rows.size() && blank(rows[first])) ++first;
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    out.workbook.sheets.push_back(NamedSheet{name, SheetData::from_rows(rows)});
  }
  out.workbook.path = "fuzz.xlsx";
  out.workbook.file_name = "fuzz.xlsx";
  return out;
}

std::string format_text_workbook(std::string_view options, const LoadedWorkbook& workbook) {
  std::string out(options);
  out.push_back('\n');
  for (const auto& sheet : workbook.sheets) {
    out += '\f' + escape(sheet.name) + '\n';
    for (size_t r = 0; r < sheet.data.row_count(); ++r) {
      size_t last = 0;
      sheet.data.for_each_stored_cell(r, [&](size_t c, std::string_view) { last = c + 1; });
      for (size_t c = 0; c < last; ++c) {
        if (c) out.push_back('\t');
        out += escape(sheet.data.cell(r, c));
      }
      out.push_back('\n');
    }
  }
  return out;
}

}  // namespace kalvo::test
