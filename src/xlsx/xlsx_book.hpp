#pragma once

#include <xlsxwriter.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::xlsx {

// A cell to write: text, a number (with a number format), or nothing.
struct Cell {
  enum class Kind { Empty, Text, Number };
  Kind kind = Kind::Empty;
  std::string text;
  double number = 0;
  Cell() = default;
  Cell(const char* s) : kind(Kind::Text), text(s) {}
  Cell(std::string s) : kind(Kind::Text), text(std::move(s)) {}
  Cell(std::string_view s) : kind(Kind::Text), text(s) {}
  static Cell num(double v) {
    Cell c;
    c.kind = Kind::Number;
    c.number = v;
    return c;
  }
};

using Row = std::vector<Cell>;

// The width of the columns first..last, with their default format.
struct Width {
  lxw_col_t first;
  lxw_col_t last;
  double width;
  lxw_format* format = nullptr;
};

// A libxlsxwriter workbook with fixed document properties, so that the same content always
// gives the same bytes, and the formats of the template workbooks. Every failure throws
// std::runtime_error.
class Book {
 public:
  struct Options {
    // Rows go to a temporary file as they are written, strings inline: a workbook of a million
    // rows is then never held in memory. Rows must be written in order in each sheet.
    bool constant_memory = false;
    // Where those temporary files go; empty: the system's temporary folder.
    std::string tmpdir;
  };
  Book(const std::filesystem::path& path, const std::string& title, const std::string& subject,
       const std::string& comments = {});
  Book(const std::filesystem::path& path, const std::string& title, const std::string& subject,
       const std::string& comments, const Options& options);
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  lxw_worksheet* add_sheet(const std::string& name);

  lxw_format* header() const { return header_; }
  lxw_format* bold() const { return bold_; }
  lxw_format* title() const { return title_; }
  lxw_format* wrap() const { return wrap_; }
  lxw_format* level() const { return level_; }

  void write(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Cell& cell,
             lxw_format* format = nullptr);
  // Writes the cells from column 0 in `format`; the first in `first_format` when one is given.
  void write_row(lxw_worksheet* sheet, lxw_row_t row, const Row& cells,
                 lxw_format* format = nullptr, lxw_format* first_format = nullptr);
  // Writes rows from `first` down, all in one format; returns the row after the last.
  lxw_row_t write_rows(lxw_worksheet* sheet, lxw_row_t first, const std::vector<Row>& rows,
                       lxw_format* format = nullptr);
  void set_width(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                 lxw_format* format = nullptr);
  // Sets each width in the order given.
  void set_widths(lxw_worksheet* sheet, std::initializer_list<Width> widths);
  // Keeps the first `rows` rows in view while the rest scrolls.
  void freeze_rows(lxw_worksheet* sheet, lxw_row_t rows);

  void close();

 private:
  // The properties a format of this book may set; the rest keep libxlsxwriter's defaults.
  struct Style {
    bool bold = false;
    bool wrap = false;
    bool align_top = false;
    bool thin_border = false;
    uint32_t background = 0;  // 0: none
    double font_size = 0;     // 0: the default
    const char* num_format = nullptr;
  };

  lxw_format* add_format(const Style& style);
  void check(lxw_error err, std::string_view what) const;

  std::filesystem::path path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_format* header_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_format* title_ = nullptr;
  lxw_format* wrap_ = nullptr;
  lxw_format* level_ = nullptr;
};

}  // namespace kalvo::xlsx
