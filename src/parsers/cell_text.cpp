#include "parsers/cell_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/utf8.hpp"

namespace kalvo {

namespace {

struct ErrorName {
  std::string_view stored;
  CellError error;
  std::string_view name;
};

constexpr ErrorName kErrors[] = {
    {"#DIV/0!", CellError::Div0, "Div0"},
    {"#N/A", CellError::NA, "NA"},
    {"#NAME?", CellError::Name, "Name"},
    {"#NULL!", CellError::Null, "Null"},
    {"#NUM!", CellError::Num, "Num"},
    {"#REF!", CellError::Ref, "Ref"},
    {"#VALUE!", CellError::Value, "Value"},
    {"#GETTING_DATA", CellError::GettingData, "GettingData"},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" starting at p (7 bytes available), or -1.
int escape_at(const char* p, const char* end) {
  if (end - p < 7 || p[0] != '_' || p[1] != 'x' || p[6] != '_') return -1;
  int v = 0;
  for (int i = 2; i < 6; ++i) {
    int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

CellError parse_error_value(std::string_view stored) {
  for (const auto& e : kErrors)
    if (e.stored == stored) return e.error;
  return CellError::Other;
}

CellValue CellValue::make_error(std::string_view stored) {
  CellValue v;
  v.kind = CellKind::Error;
  v.error = parse_error_value(stored);
  v.text = stored;
  return v;
}

void append_number_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest round-trip digits in scientific form, then laid out positionally. (Fixed-format
  // to_chars prints the exact binary value of large integers, which is not what we want.)
  char sci[40];
  auto res = std::to_chars(std::begin(sci), std::end(sci), value, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  if (exp >= n - 1) {
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    out.append(digits, static_cast<size_t>(exp + 1));
    out += '.';
    out.append(digits + exp + 1, static_cast<size_t>(n - exp - 1));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits, static_cast<size_t>(n));
  }
}

bool is_shortest_number_text(std::string_view s) noexcept {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t n = s.size();
  size_t i = s.empty() || s[0] != '-' ? 0 : 1;
  const size_t whole = i;
  while (i < n && digit(s[i])) ++i;
  if (i == whole || (i - whole > 1 && s[whole] == '0')) return false;
  const bool zero = i - whole == 1 && s[whole] == '0';
  size_t significant = zero ? 0 : i - whole;
  if (i < n) {
    if (s[i] != '.') return false;
    const size_t fraction = ++i;
    while (i < n && digit(s[i])) ++i;
    if (i != n || i == fraction || s[n - 1] == '0') return false;
    size_t from = fraction;
    if (zero)
      while (s[from] == '0') ++from;  // 0.00012: the zeros place the digits, nothing more
    // Below 1e-307 the double may be subnormal, holding fewer digits than written.
    if (from - fraction > 306) return false;
    significant += n - from;
  }
  return significant <= 15;
}

namespace {

// Whether a number text that from_chars read whole but found out of range lies below the
// smallest double rather than above the largest: its first significant digit stands at a
// negative power of ten. (The exponent is only read as far as that sign needs.)
bool below_smallest_double(std::string_view s) noexcept {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  int64_t power = 0;  // of the first significant digit, before the exponent
  bool found = false;
  for (; i < s.size() && digit(s[i]); ++i) {
    if (!found && s[i] != '0') {
      found = true;
      power = -1;  // counted up by the digits that follow it
    }
    if (found) ++power;
  }
  if (i < s.size() && s[i] == '.') {
    for (int64_t place = -1; ++i < s.size() && digit(s[i]); --place) {
      if (!found && s[i] != '0') {
        found = true;
        power = place;
      }
    }
  }
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    const bool negative = i + 1 < s.size() && s[i + 1] == '-';
    i += i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == '+') ? 2 : 1;
    for (; i < s.size() && digit(s[i]); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    if (negative) exponent = -exponent;
  }
  return found && power + exponent < 0;
}

}  // namespace

bool parse_cell_number(std::string_view text, double& out) noexcept {
  const char* const end = text.data() + text.size();
  double d = 0;
  const auto r = std::from_chars(text.data(), end, d);
  if (r.ptr != end || text.empty()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    if (!below_smallest_double(text)) return false;
    out = 0;
    return true;
  }
  if (r.ec != std::errc() || !std::isfinite(d)) return false;
  out = d;
  return true;
}

void append_cell_text(std::string& out, const CellValue& value) {
  switch (value.kind) {
    case CellKind::Empty:
      return;
    case CellKind::Text:
    case CellKind::IsoDateTime:
      out.append(value.text);
      return;
    case CellKind::Integer: {
      char buf[24];
      auto res = std::to_chars(std::begin(buf), std::end(buf), value.integer);
      out.append(buf, res.ptr);
      return;
    }
    case CellKind::Number:
    case CellKind::DateTime:
      if (!value.text.empty())
        out.append(value.text);
      else
        append_number_text(out, value.number);
      return;
    case CellKind::Boolean:
      out += value.boolean ? "true" : "false";
      return;
    case CellKind::Error:
      if (value.error == CellError::Other) {
        // Newer errors (#SPILL!, #CALC!, ...) keep the text the file stores.
        out.append(value.text);
        return;
      }
      for (const auto& e : kErrors) {
        if (e.error == value.error) {
          out += "#ERROR: ";
          out.append(e.name);
          return;
        }
      }
      return;
  }
}

std::string cell_to_text(const CellValue& value) {
  std::string out;
  append_cell_text(out, value);
  return out;
}

size_t decode_x_escapes(char* text, size_t length) {
  char* const end = text + length;
  char* r = static_cast<char*>(std::memchr(text, '_', length));
  if (!r) return length;
  char* w = r;
  while (r < end) {
    if (*r != '_') {
      *w++ = *r++;
      continue;
    }
    int unit = escape_at(r, end);
    if (unit < 0) {
      *w++ = *r++;
      continue;
    }
    r += 7;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      int low = escape_at(r, end);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        r += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    w = text::write_utf8(w, cp);
  }
  return static_cast<size_t>(w - text);
}

}  // namespace kalvo
