#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

// The kinds of value a workbook cell can hold, as the reader delivers them.
enum class CellKind : uint8_t {
  Empty,
  Text,     // shared, inline or a formula's text result
  Integer,  // a 64-bit integer cell
  Number,   // a double
  Boolean,
  DateTime,     // a number the sheet formats as a date, time or duration (the serial number)
  IsoDateTime,  // a date or duration stored as ISO 8601 text
  Error,
};

enum class CellError : uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData, Other };

struct CellValue {
  CellKind kind = CellKind::Empty;
  bool boolean = false;
  CellError error = CellError::Other;
  double number = 0;    // Number, DateTime
  int64_t integer = 0;  // Integer
  // Text, IsoDateTime; for CellError::Other the error as stored. For Number and DateTime,
  // when not empty: the number's text, already as cell_to_text() gives it (`number` is then
  // not set): the reader's shortcut for the numbers most sheets store.
  std::string_view text;

  static CellValue make_text(std::string_view t) { return with_text(CellKind::Text, t); }
  static CellValue make_iso(std::string_view t) { return with_text(CellKind::IsoDateTime, t); }
  static CellValue make_number(double d) { return with_number(CellKind::Number, d); }
  static CellValue make_date(double serial) { return with_number(CellKind::DateTime, serial); }
  // A number (a date's serial number when `date`) whose stored text passed
  // is_shortest_number_text(), kept as that text.
  static CellValue make_number_text(std::string_view shortest, bool date) {
    return with_text(date ? CellKind::DateTime : CellKind::Number, shortest);
  }
  static CellValue make_integer(int64_t i) {
    CellValue v;
    v.kind = CellKind::Integer;
    v.integer = i;
    return v;
  }
  static CellValue make_bool(bool b) {
    CellValue v;
    v.kind = CellKind::Boolean;
    v.boolean = b;
    return v;
  }
  // `stored` is the error as the sheet stores it ("#DIV/0!", "#SPILL!", ...).
  static CellValue make_error(std::string_view stored);

 private:
  static CellValue with_text(CellKind k, std::string_view t) {
    CellValue v;
    v.kind = k;
    v.text = t;
    return v;
  }
  static CellValue with_number(CellKind k, double d) {
    CellValue v;
    v.kind = k;
    v.number = d;
    return v;
  }
};

// The text a cell becomes in a loaded sheet.
std::string cell_to_text(const CellValue& value);
// Same, appended to `out` (the reader's path: no temporary strings).
void append_cell_text(std::string& out, const CellValue& value);

// A double as the shortest decimal text that reads back as the same value, never in exponent
// form: 1e20 -> "100000000000000000000", 1e-7 -> "0.0000001", -0.0 -> "-0".
void append_number_text(std::string& out, double value);

// Whether `s` is already the text append_number_text() gives for the number it spells: an
// optional '-', an integer part without leading zeros, an optional fraction not ending in
// '0', no exponent, and at most 15 significant digits, which a double keeps exactly (so
// the shortest digits that read back as it are these).
bool is_shortest_number_text(std::string_view s) noexcept;

// A number as a sheet stores it (no white space, no '+'): true with its value, where a value
// too small for a double reads as 0 (of either sign: as Excel shows it) and one in the
// subnormal range stays as it is; false for text that is no number and for a value beyond the
// largest double.
bool parse_cell_number(std::string_view text, double& out) noexcept;

// Known error texts ("#N/A") to their kind; anything else is CellError::Other.
CellError parse_error_value(std::string_view stored);

// Decodes the _xHHHH_ escapes of spreadsheet strings in place ("_x000D_" is a carriage
// return, "_x005F_" an underscore); returns the new length. Never grows the text.
size_t decode_x_escapes(char* text, size_t length);

}  // namespace kalvo
