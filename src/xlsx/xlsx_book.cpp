#include "xlsx/xlsx_book.hpp"

#include "xlsx/xlsx_api.hpp"

#include <stdexcept>

namespace kalvo::xlsx {
namespace {

// 2025-12-01T00:00:00Z: every generated workbook carries this creation and modification time.
constexpr time_t kDocumentTime = 1764547200;

}  // namespace

Book::Book(const std::filesystem::path& path, const std::string& title, const std::string& subject,
           const std::string& comments)
    : Book(path, title, subject, comments, Options{}) {}

Book::Book(const std::filesystem::path& path, const std::string& title, const std::string& subject,
           const std::string& comments, const Options& book_options)
    : path_(path) {
  const XlsxApi& lxw = xlsx_api();
  std::string tmpdir = book_options.tmpdir;
  lxw_workbook_options options{};
  options.constant_memory = book_options.constant_memory ? LXW_TRUE : LXW_FALSE;
  options.tmpdir = tmpdir.empty() ? nullptr : tmpdir.data();
  options.use_zip64 = LXW_FALSE;
  workbook_ = lxw.new_opt(path.string().c_str(), &options);
  if (!workbook_) throw std::runtime_error("cannot create " + path.string());

  // libxlsxwriter copies these; it only takes them as non-const pointers.
  std::string title_text = title, subject_text = subject, comments_text = comments;
  std::string author = "Velmo Kalvo";
  lxw_doc_properties props{};
  props.title = title_text.data();
  props.subject = subject_text.data();
  props.author = author.data();
  if (!comments_text.empty()) props.comments = comments_text.data();
  props.created = kDocumentTime;
  check(xlsx_api().set_properties(workbook_, &props), "document properties");

  header_ = add_format(
      {.bold = true, .wrap = true, .align_top = true, .thin_border = true, .background = 0xD9E1F2});
  bold_ = add_format({.bold = true, .align_top = true});
  title_ = add_format({.bold = true, .font_size = 14});
  wrap_ = add_format({.wrap = true, .align_top = true});
  level_ = add_format({.num_format = "0.0"});
}

Book::~Book() {
  // A book left open after a failure is still closed, so libxlsxwriter frees its memory;
  // the half-written file is the caller's to discard.
  if (workbook_) xlsx_api().close(workbook_);
}

lxw_format* Book::add_format(const Style& style) {
  const XlsxApi& lxw = xlsx_api();
  lxw_format* format = lxw.add_format(workbook_);
  if (style.bold) lxw.set_bold(format);
  if (style.background) lxw.set_bg_color(format, style.background);
  if (style.thin_border) lxw.set_border(format, LXW_BORDER_THIN);
  if (style.wrap) lxw.set_text_wrap(format);
  if (style.align_top) lxw.set_align(format, LXW_ALIGN_VERTICAL_TOP);
  if (style.font_size > 0) lxw.set_font_size(format, style.font_size);
  if (style.num_format) lxw.set_num_format(format, style.num_format);
  return format;
}

lxw_worksheet* Book::add_sheet(const std::string& name) {
  lxw_worksheet* sheet = xlsx_api().add_worksheet(workbook_, name.c_str());
  if (!sheet) throw std::runtime_error("cannot add sheet " + name + " to " + path_.string());
  return sheet;
}

void Book::write(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Cell& cell,
                 lxw_format* format) {
  switch (cell.kind) {
    case Cell::Kind::Empty:
      return;
    case Cell::Kind::Text:
      check(xlsx_api().write_string(sheet, row, col, cell.text.c_str(), format), cell.text);
      return;
    case Cell::Kind::Number:
      check(xlsx_api().write_number(sheet, row, col, cell.number, format), "number");
      return;
  }
}

void Book::write_row(lxw_worksheet* sheet, lxw_row_t row, const Row& cells, lxw_format* format,
                     lxw_format* first_format) {
  for (size_t c = 0; c < cells.size(); ++c)
    write(sheet, row, static_cast<lxw_col_t>(c), cells[c],
          c == 0 && first_format ? first_format : format);
}

lxw_row_t Book::write_rows(lxw_worksheet* sheet, lxw_row_t first, const std::vector<Row>& rows,
                           lxw_format* format) {
  for (const Row& row : rows) write_row(sheet, first++, row, format);
  return first;
}

void Book::set_width(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                     lxw_format* format) {
  check(xlsx_api().set_column(sheet, first, last, width, format), "column width");
}

void Book::set_widths(lxw_worksheet* sheet, std::initializer_list<Width> widths) {
  for (const Width& w : widths) set_width(sheet, w.first, w.last, w.width, w.format);
}

void Book::freeze_rows(lxw_worksheet* sheet, lxw_row_t rows) {
  xlsx_api().freeze_panes(sheet, rows, 0);
}

void Book::close() {
  lxw_error err = xlsx_api().close(workbook_);
  workbook_ = nullptr;
  check(err, "close");
}

void Book::check(lxw_error err, std::string_view what) const {
  if (err != LXW_NO_ERROR)
    throw std::runtime_error(path_.string() + ": " + std::string(what) + ": " +
                             xlsx_api().strerror(err));
}

}  // namespace kalvo::xlsx
