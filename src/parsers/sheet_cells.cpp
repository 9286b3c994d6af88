// The cells of a worksheet, in file order, as values or shared-string indices.
#include <cstring>
#include <string>
#include <string_view>

#include "parsers/cell_reference.hpp"
#include "parsers/part_elements.hpp"
#include "parsers/string_item.hpp"
#include "parsers/xlsx_reader.hpp"
#include "parsers/xml_plain_cursor.hpp"

namespace kalvo::xlsx {

namespace {

enum class CellType : uint8_t { Number, Shared, String, Inline, Boolean, Error, Date, Unknown };

CellType cell_type(std::string_view t) {
  if (t.empty() || t == "n") return CellType::Number;
  if (t == "s") return CellType::Shared;
  if (t == "str") return CellType::String;
  if (t == "inlineStr") return CellType::Inline;
  if (t == "b") return CellType::Boolean;
  if (t == "e") return CellType::Error;
  if (t == "d") return CellType::Date;
  return CellType::Unknown;
}

// Where the reader stands in the sheet, and what the open cell holds so far.
class SheetCells {
 public:
  SheetCells(xml::Scanner& s, const Styles& styles, CellSink& sink, bool piece,
             const Limits& limits)
      : s_(s),
        styles_(styles),
        sink_(sink),
        piece_(piece),
        max_text_(limits.max_cell_text_bytes),
        plain_(limits.plain_markup),
        inline_(inline_text_, limits.max_cell_text_bytes, "a cell's text") {}

  void start_row();
  void start_cell();
  void emit();
  void plain_cells();

  void start_value() {
    has_v_ = true;
    value_.clear();
  }
  void value_text() { append_limited(s_, value_, 0, max_text_, "a cell's text"); }
  void start_inline() {
    has_is_ = true;
    inline_text_.clear();
    inline_.begin();
  }
  ItemText& inline_item() { return inline_; }

 private:
  bool plain_cell(xml::PlainCursor& c);
  bool plain_next_row(xml::PlainCursor& c);

  [[noreturn]] void unreadable(std::string_view what) const {
    throw SheetUnreadable(std::string(what) + " at byte " + std::to_string(s_.offset()) + " of " +
                          s_.part_name());
  }

  xml::Scanner& s_;
  const Styles& styles_;
  CellSink& sink_;
  const bool piece_;
  const uint64_t max_text_;
  const bool plain_;
  uint32_t row_ = 0, col_ = 0, style_ = 0;
  int64_t last_row_ = -1;  // last row seen, for rows without a reference
  int64_t last_col_ = -1;  // last column in the current row, for cells without one
  CellType type_ = CellType::Number;
  bool has_v_ = false, has_is_ = false;
  std::string value_, inline_text_;
  ItemText inline_;
};

void SheetCells::start_row() {
  size_t r = s_.find_attr("r");
  if (r != xml::Scanner::npos) {
    uint32_t n;
    if (!parse_u32(s_.attr_value(r), n) || n == 0 || n > kMaxRows) unreadable("bad row number");
    row_ = n - 1;
  } else {
    if (piece_ && last_row_ < 0) unreadable("a piece that starts with a row without number");
    if (last_row_ + 1 >= kMaxRows) unreadable("too many rows");
    row_ = static_cast<uint32_t>(last_row_ + 1);
  }
  last_row_ = row_;
  last_col_ = -1;
}

void SheetCells::start_cell() {
  std::string_view ref, t;
  style_ = 0;
  for (size_t i = 0, n = s_.attr_count(); i < n; ++i) {
    std::string_view name = s_.attr_name(i);
    if (name.size() != 1) continue;
    if (name[0] == 'r')
      ref = s_.attr_value(i);
    else if (name[0] == 't')
      t = s_.attr_value(i);
    else if (name[0] == 's' && !parse_u32(s_.attr_value(i), style_))
      style_ = 0;
  }
  type_ = cell_type(t);
  if (!ref.empty()) {
    if (!parse_cell_ref(ref, row_, col_)) unreadable("bad cell reference");
    last_row_ = row_;
  } else {
    if (last_col_ + 1 >= kMaxCols) unreadable("too many columns");
    col_ = static_cast<uint32_t>(last_col_ + 1);
  }
  last_col_ = col_;
  has_v_ = has_is_ = false;
  value_.clear();
}

// Most of a sheet is `<c r="B7" s="3" t="s"><v>12</v></c>`, `<c r="B7"/>` and, between rows,
// `</row><row r="8" spans="1:5">`: the scanner's plain steps take them at a fraction of what
// their events cost. Anything else (a formula, an inline string, what the scanner would
// decode, a cell cut by the end of the bytes read so far) is declined, and the events take it
// from there with their own checks.
void SheetCells::plain_cells() {
  if (!plain_ || s_.open_name() != "row") return;
  const auto cell = [this](xml::PlainCursor& c) { return plain_cell(c); };
  const auto next_row = [this](xml::PlainCursor& c) { return plain_next_row(c); };
  for (;;) {
    if (s_.take_plain(cell))
      emit();  // once taken, so that a fault of the value is placed as the events place it
    else if (!s_.take_plain(next_row))
      return;
  }
}

// A plain cell, `<c ...>` with at most a value, read into the open cell's state as the events
// read it (start_cell(), the value's text); false, with nothing changed, otherwise.
bool SheetCells::plain_cell(xml::PlainCursor& c) {
  if (!c.open("c")) return false;
  std::string_view ref, style, type, name, value;
  while (c.attribute(name, value)) {
    if (name.size() != 1) continue;  // the events read only these three
    if (name[0] == 'r')
      ref = value;
    else if (name[0] == 't')
      type = value;
    else if (name[0] == 's')
      style = value;
  }
  bool self_closing;
  if (!c.tag_end(self_closing)) return false;
  std::string_view text, own;
  bool has_value = false;
  if (!self_closing) {
    c.text(own);  // a cell's own text is no one's
    if (c.open("v")) {
      bool empty;
      while (c.attribute(name, value)) {
      }
      if (!c.tag_end(empty) || (!empty && !(c.text(text) && c.close()))) return false;
      has_value = true;
      c.text(own);
    }
    if (!c.close() || text.size() > max_text_) return false;
  }

  uint32_t row = row_, col = col_;
  int64_t last_row = last_row_;
  if (!ref.empty()) {
    if (!parse_cell_ref(ref, row, col)) return false;
    last_row = row;
  } else {
    if (last_col_ + 1 >= kMaxCols) return false;
    col = static_cast<uint32_t>(last_col_ + 1);
  }
  row_ = row;
  col_ = col;
  last_row_ = last_row;
  last_col_ = col;
  if (style.empty() || !parse_u32(style, style_)) style_ = 0;
  type_ = cell_type(type);
  has_is_ = false;
  has_v_ = has_value;
  value_.assign(text.data(), text.size());
  return true;
}

// The end of the row and the start of the next, read as start_row() reads a row: the open
// element stays a row, so the scanner's own state holds as it is.
bool SheetCells::plain_next_row(xml::PlainCursor& c) {
  if (!c.next_sibling()) return false;
  std::string_view name, value, number;
  bool numbered = false;
  while (c.attribute(name, value)) {
    // The first named r, with a prefix or without, as find_attr("r") takes it.
    if (!numbered && name.back() == 'r' && (name.size() == 1 || name[name.size() - 2] == ':')) {
      number = value;
      numbered = true;
    }
  }
  bool self_closing;
  if (!c.tag_end(self_closing)) return false;
  uint32_t n = 0;
  if (numbered ? !parse_u32(number, n) || n == 0 || n > kMaxRows : last_row_ + 1 >= kMaxRows)
    return false;
  row_ = numbered ? n - 1 : static_cast<uint32_t>(last_row_ + 1);
  last_row_ = row_;
  last_col_ = -1;
  return true;
}

void SheetCells::emit() {
  switch (type_) {
    case CellType::Number: {
      std::string_view v = trim_space(value_);
      if (!has_v_ || v.empty()) return;
      if (v[0] == '+') v.remove_prefix(1);
      if (is_shortest_number_text(v)) {
        sink_.value(row_, col_, CellValue::make_number_text(v, styles_.is_date(style_)));
        return;
      }
      double d;
      if (!parse_cell_number(v, d)) unreadable("not a number");
      sink_.value(row_, col_,
                  styles_.is_date(style_) ? CellValue::make_date(d) : CellValue::make_number(d));
      return;
    }
    case CellType::Shared: {
      if (!has_v_ || trim_space(value_).empty()) return;
      uint32_t index;
      if (!parse_u32(value_, index)) unreadable("not a shared-string index");
      sink_.shared(row_, col_, index);
      return;
    }
    case CellType::Inline:
      if (has_is_) {
        sink_.value(row_, col_, CellValue::make_text(inline_text_));
        return;
      }
      [[fallthrough]];
    case CellType::String:
      if (!has_v_) return;  // a formula without a cached result
      decode_escapes_from(value_, 0);
      sink_.value(row_, col_, CellValue::make_text(value_));
      return;
    case CellType::Boolean: {
      std::string_view v = trim_space(value_);
      if (!has_v_ || v.empty()) return;
      if (v == "1" || v == "true")
        sink_.value(row_, col_, CellValue::make_bool(true));
      else if (v == "0" || v == "false")
        sink_.value(row_, col_, CellValue::make_bool(false));
      else
        unreadable("not a boolean: '" + value_ + "'");
      return;
    }
    case CellType::Error:
      if (!has_v_ || value_.empty()) return;
      sink_.value(row_, col_, CellValue::make_error(value_));
      return;
    case CellType::Date:
      if (!has_v_ || value_.empty()) return;
      sink_.value(row_, col_, CellValue::make_iso(value_));
      return;
    case CellType::Unknown:
      unreadable("unknown cell type");
  }
}

}  // namespace

void read_sheet(xml::Scanner& s, const Styles& styles, CellSink& sink, bool piece,
                const Limits& limits) {
  ElementStack elements(Element::Worksheet);
  if (piece) elements.resume_inside({Element::Worksheet, Element::SheetData});
  SheetCells cells(s, styles, sink, piece, limits);
  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    switch (e) {
      case xml::Event::Start:
        switch (const Element kind = elements.start(s)) {
          case Element::Row:
            cells.start_row();
            cells.plain_cells();
            break;
          case Element::Cell:
            cells.start_cell();
            break;
          case Element::Value:
            cells.start_value();
            break;
          case Element::Item:
            cells.start_inline();
            break;
          default:
            cells.inline_item().start(kind);
        }
        break;
      case xml::Event::Text:
        switch (const Element open = elements.open()) {
          case Element::Value:
            cells.value_text();
            break;
          default:
            cells.inline_item().text(open, s);
        }
        break;
      case xml::Event::End: {
        const Element kind = elements.end(s);
        if (kind == Element::Cell) {
          cells.emit();
          cells.plain_cells();
        } else
          cells.inline_item().end(kind);
        break;
      }
      case xml::Event::Eof:
        break;
    }
  }
}

}  // namespace kalvo::xlsx
