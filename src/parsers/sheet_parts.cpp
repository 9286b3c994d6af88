// The three streamed part kinds: styles (which formats are dates), shared strings, and the
// cells of a worksheet.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "base/app_error.hpp"
#include "parsers/number_format.hpp"
#include "parsers/xlsx_reader.hpp"

namespace kalvo::xlsx {

namespace {

constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxCols = 16384;

std::string_view trim_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r'))
    --e;
  return s.substr(b, e - b);
}

bool parse_u32(std::string_view s, uint32_t& out) {
  if (!s.empty() && s.size() <= 9) {  // the usual case: nothing but a few digits
    uint32_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    if (i == s.size()) {
      out = v;
      return true;
    }
  }
  s = trim_space(s);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "B12" -> row 11, column 1. False when malformed or beyond XFD1048576.
bool parse_cell_ref(std::string_view s, uint32_t& row, uint32_t& col) {
  size_t i = 0;
  uint32_t c = 0;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<uint32_t>(ch - 'A' + 1);
    if (c > kMaxCols) return false;
  }
  if (i == 0 || i == s.size()) return false;
  uint32_t r = 0;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + static_cast<uint32_t>(ch - '0');
    if (r > kMaxRows) return false;
  }
  if (r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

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

[[noreturn]] void limit_exceeded(const xml::Scanner& s, const std::string& what) {
  throw AppError(AppError::Kind::ExcelProcessing, "Xml error: " + s.part_name() + ": " + what);
}

// Decodes the _xHHHH_ escapes of the text appended to `s` since `from`.
void decode_escapes_from(std::string& s, size_t from) {
  if (s.size() - from < 7) return;
  size_t n = decode_x_escapes(s.data() + from, s.size() - from);
  s.resize(from + n);
}

}  // namespace

Styles read_styles(xml::Scanner& s) {
  std::unordered_map<uint32_t, bool> custom;  // numFmtId -> is a date
  std::vector<uint32_t> xf_formats;
  bool in_formats = false, in_xfs = false;
  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    if (e == xml::Event::End) {
      if (s.depth() == 2) in_formats = in_xfs = false;
      continue;
    }
    if (e != xml::Event::Start) continue;
    if (s.depth() == 2) {
      in_formats = s.local_name() == "numFmts";
      in_xfs = s.local_name() == "cellXfs";
    } else if (s.depth() == 3 && in_formats && s.local_name() == "numFmt") {
      uint32_t id;
      if (parse_u32(s.attr("numFmtId"), id)) custom[id] = is_date_format_code(s.attr("formatCode"));
    } else if (s.depth() == 3 && in_xfs && s.local_name() == "xf") {
      uint32_t id = 0;
      if (!parse_u32(s.attr("numFmtId"), id)) id = 0;
      xf_formats.push_back(id);
    }
  }
  Styles styles;
  styles.date_xf.reserve(xf_formats.size());
  for (uint32_t id : xf_formats) {
    auto it = custom.find(id);
    styles.date_xf.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
  }
  return styles;
}

void read_shared_strings(xml::Scanner& s, SharedStrings& out, const Limits& limits) {
  // The strings collect in `chunk`, which moves to the table's text each time it fills
  // (between strings), so the text grows without being copied whole.
  constexpr size_t kChunk = size_t{256} << 10;
  PodBuffer<char>& text = *out.text;
  std::string chunk;
  if (out.starts.empty()) out.starts.push_back(text.size());
  uint64_t base = text.size();  // where chunk starts in text
  auto flush = [&] {
    text.append(chunk.data(), chunk.size());
    base += chunk.size();
    chunk.clear();
  };
  // <si> at depth 2 holds either <t> (depth 3) or runs <r><t/></r>; phonetic runs (<rPh>)
  // and their <t> are not part of the text.
  bool in_item = false, in_run = false, capture = false;
  size_t item_start = 0, t_start = 0;
  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    switch (e) {
      case xml::Event::Start: {
        const size_t d = s.depth();
        if (d == 2) {
          in_item = s.local_name() == "si";
          item_start = chunk.size();
        } else if (in_item && d == 3) {
          std::string_view n = s.local_name();
          in_run = n == "r";
          if (n == "t") {
            capture = true;
            t_start = chunk.size();
          }
        } else if (in_item && in_run && d == 4 && s.local_name() == "t") {
          capture = true;
          t_start = chunk.size();
        }
        break;
      }
      case xml::Event::Text:
        if (capture) {
          s.append_text(chunk);
          if (chunk.size() - item_start > limits.max_cell_text_bytes)
            limit_exceeded(s, fmt::format("a shared string is longer than {} bytes",
                                          limits.max_cell_text_bytes));
        }
        break;
      case xml::Event::End: {
        const size_t d = s.depth();
        if (capture && (d == 3 || d == 4)) {
          capture = false;
          decode_escapes_from(chunk, t_start);
        } else if (d == 3) {
          in_run = false;
        } else if (d == 2 && in_item) {
          in_item = false;
          if (out.count() >= limits.max_shared_strings)
            limit_exceeded(s,
                           fmt::format("more than {} shared strings", limits.max_shared_strings));
          out.starts.push_back(base + chunk.size());
          if (chunk.size() >= kChunk) flush();
        }
        break;
      }
      case xml::Event::Eof:
        break;
    }
  }
  chunk.resize(out.starts.back() - base);  // text of a string left open is no string's
  flush();
}

void read_sheet(xml::Scanner& s, const Styles& styles, CellSink& sink, bool piece,
                const Limits& limits) {
  // Depths: 1 worksheet, 2 sheetData, 3 row, 4 c, 5 v / is / f, 6 is/t or is/r, 7 is/r/t.
  bool in_data = piece, in_row = false, in_cell = false, in_is = false, in_run = false;
  bool capture_v = false, capture_t = false;
  bool has_v = false, has_is = false;
  uint32_t row = 0, col = 0, style = 0;
  int64_t last_row = -1;  // last row seen, for rows without a reference
  int64_t last_col = -1;  // last column in the current row, for cells without one
  CellType type = CellType::Number;
  std::string value, inline_text;
  size_t t_start = 0;

  auto unreadable = [&](std::string_view what) {
    throw SheetUnreadable(std::string(what) + " at byte " + std::to_string(s.offset()) + " of " +
                          s.part_name());
  };

  auto emit = [&]() {
    switch (type) {
      case CellType::Number: {
        std::string_view v = trim_space(value);
        if (!has_v || v.empty()) return;
        if (v[0] == '+') v.remove_prefix(1);
        double d;
        auto r = std::from_chars(v.data(), v.data() + v.size(), d);
        if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(d))
          unreadable("not a number");
        sink.value(row, col,
                   styles.is_date(style) ? CellValue::make_date(d) : CellValue::make_number(d));
        return;
      }
      case CellType::Shared: {
        if (!has_v || trim_space(value).empty()) return;
        uint32_t index;
        if (!parse_u32(value, index)) unreadable("not a shared-string index");
        sink.shared(row, col, index);
        return;
      }
      case CellType::Inline:
        if (has_is) {
          sink.value(row, col, CellValue::make_text(inline_text));
          return;
        }
        [[fallthrough]];
      case CellType::String:
        if (!has_v) return;  // a formula without a cached result
        decode_escapes_from(value, 0);
        sink.value(row, col, CellValue::make_text(value));
        return;
      case CellType::Boolean: {
        std::string_view v = trim_space(value);
        if (!has_v || v.empty()) return;
        if (v == "1" || v == "true")
          sink.value(row, col, CellValue::make_bool(true));
        else if (v == "0" || v == "false")
          sink.value(row, col, CellValue::make_bool(false));
        else
          unreadable("not a boolean: '" + value + "'");
        return;
      }
      case CellType::Error:
        if (!has_v || value.empty()) return;
        sink.value(row, col, CellValue::make_error(value));
        return;
      case CellType::Date:
        if (!has_v || value.empty()) return;
        sink.value(row, col, CellValue::make_iso(value));
        return;
      case CellType::Unknown:
        unreadable("unknown cell type");
    }
  };

  for (xml::Event e; (e = s.next()) != xml::Event::Eof;) {
    switch (e) {
      case xml::Event::Start: {
        const size_t d = s.depth();
        if (d <= 2) {
          in_data = d == 2 && s.local_name() == "sheetData";
          continue;
        }
        if (!in_data) continue;
        if (d == 3) {
          in_row = s.local_name() == "row";
          if (!in_row) continue;
          size_t r = s.find_attr("r");
          if (r != xml::Scanner::npos) {
            uint32_t n;
            if (!parse_u32(s.attr_value(r), n) || n == 0 || n > kMaxRows)
              unreadable("bad row number");
            row = n - 1;
          } else {
            if (piece && last_row < 0) unreadable("a piece that starts with a row without number");
            if (last_row + 1 >= kMaxRows) unreadable("too many rows");
            row = static_cast<uint32_t>(last_row + 1);
          }
          last_row = row;
          last_col = -1;
        } else if (d == 4 && in_row) {
          in_cell = s.local_name() == "c";
          if (!in_cell) continue;
          std::string_view ref, t;
          style = 0;
          for (size_t i = 0, n = s.attr_count(); i < n; ++i) {
            std::string_view name = s.attr_name(i);
            if (name.size() != 1) continue;
            if (name[0] == 'r')
              ref = s.attr_value(i);
            else if (name[0] == 't')
              t = s.attr_value(i);
            else if (name[0] == 's' && !parse_u32(s.attr_value(i), style))
              style = 0;
          }
          type = cell_type(t);
          if (!ref.empty()) {
            if (!parse_cell_ref(ref, row, col)) unreadable("bad cell reference");
            last_row = row;
          } else {
            if (last_col + 1 >= kMaxCols) unreadable("too many columns");
            col = static_cast<uint32_t>(last_col + 1);
          }
          last_col = col;
          has_v = has_is = false;
          value.clear();
        } else if (d == 5 && in_cell) {
          std::string_view n = s.local_name();
          if (n == "v") {
            capture_v = true;
            has_v = true;
            value.clear();
          } else if (n == "is") {
            in_is = true;
            has_is = true;
            inline_text.clear();
          }
        } else if (in_is && d == 6) {
          std::string_view n = s.local_name();
          in_run = n == "r";
          if (n == "t") {
            capture_t = true;
            t_start = inline_text.size();
          }
        } else if (in_is && in_run && d == 7 && s.local_name() == "t") {
          capture_t = true;
          t_start = inline_text.size();
        }
        break;
      }
      case xml::Event::Text:
        if (capture_v)
          s.append_text(value);
        else if (capture_t)
          s.append_text(inline_text);
        else
          break;
        if (value.size() > limits.max_cell_text_bytes ||
            inline_text.size() > limits.max_cell_text_bytes)
          limit_exceeded(
              s, fmt::format("a cell's text is longer than {} bytes", limits.max_cell_text_bytes));
        break;
      case xml::Event::End: {
        const size_t d = s.depth();
        if (!in_data) continue;
        if (d == 2) {
          in_data = false;
        } else if (d == 3) {
          in_row = false;
        } else if (d == 4 && in_cell) {
          in_cell = false;
          emit();
        } else if (d == 5) {
          capture_v = false;
          in_is = false;
        } else if (capture_t && (d == 6 || d == 7)) {
          capture_t = false;
          decode_escapes_from(inline_text, t_start);
        } else if (d == 6) {
          in_run = false;
        }
        break;
      }
      case xml::Event::Eof:
        break;
    }
  }
}

}  // namespace kalvo::xlsx
