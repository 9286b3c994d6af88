#pragma once

// The pieces of the workbook reader behind read_workbook(): package layout, styles, shared
// strings and sheet cells. Exposed for the tests and tools that need the cell kinds or
// tighter limits.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/cell_text.hpp"
#include "parsers/pod_buffer.hpp"
#include "parsers/sheet_data.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xml_scanner.hpp"
#include "parsers/zip_package.hpp"

namespace kalvo::xlsx {

// A sheet whose cells cannot be read (a bad cell reference or value): it is left out.
class SheetUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SheetEntry {
  enum class Kind : uint8_t { Worksheet, Empty, Missing };
  std::string name;
  Kind kind = Kind::Missing;
  int64_t part = -1;
};

// What the package says about the workbook: its sheets in tab order and its common parts.
struct Layout {
  std::string workbook_part;
  std::vector<SheetEntry> sheets;
  int64_t shared_strings = -1;
  int64_t styles = -1;
};

// Throws AppError(ExcelProcessing): "Zip error: ..." when the package holds no spreadsheet,
// "Xml error: ..." when the content types, relationships or workbook part are broken.
Layout read_layout(Archive& archive, const Limits& limits, LoadControl& budget);

// Which cell formats (indices of cellXfs) show numbers as dates.
struct Styles {
  std::vector<bool> date_xf;
  bool is_date(uint32_t xf) const { return xf < date_xf.size() && date_xf[xf]; }
};
Styles read_styles(xml::Scanner& scanner);

// The shared-strings table (sheet_data.hpp); read_shared_strings() appends a part's strings.
using SharedStrings = SharedTexts;
// Throws AppError(ExcelProcessing) when the part holds more strings, or a longer one, than the
// limits allow, or more than 4 GiB of text.
void read_shared_strings(xml::Scanner& scanner, SharedStrings& out, const Limits& limits = {});

// Receives the cells of a sheet in file order, positions counted from 0 at A1.
class CellSink {
 public:
  virtual ~CellSink() = default;
  virtual void value(uint32_t row, uint32_t col, const CellValue& v) = 0;
  virtual void shared(uint32_t row, uint32_t col, uint32_t index) = 0;
};
// Throws XmlError or SheetUnreadable. With `piece`, the scanner resumes inside sheetData (a
// piece of a sheet cut at row boundaries), and the piece's first row must give its number.
// Throws XmlError or SheetUnreadable, and AppError(ExcelProcessing) for a cell whose text is
// longer than the limits allow.
void read_sheet(xml::Scanner& scanner, const Styles& styles, CellSink& sink, bool piece = false,
                const Limits& limits = {});

// read_workbook() with explicit limits; helpers run on `executor`'s free threads (none when
// limits.max_threads is 1). Without an executor, one is made for the call.
// With a filter, only the sheets it keeps; with `progress`, how far it has come (workbook.hpp).
LoadedWorkbook read_workbook(const std::string& path, const Limits& limits, Executor& executor,
                             const SheetFilter* filter = nullptr, ReadProgress* progress = nullptr);
LoadedWorkbook read_workbook(const std::string& path, const Limits& limits);

// Every cell of one sheet with its kind, for inspection. Throws AppError like read_workbook,
// and SheetUnreadable / XmlError when that sheet cannot be read.
struct KindedCell {
  uint32_t row;
  uint32_t col;
  CellKind kind;
  std::string text;
};
std::vector<KindedCell> read_sheet_cells(const std::string& path, std::string_view sheet_name);

}  // namespace kalvo::xlsx
