#include "parsers/cell_text.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "parsers/number_format.hpp"

namespace kalvo {
namespace {

struct TextCase {
  const char* what;
  CellValue value;
  std::string expected;
};

TEST(CellToText, EveryCellKind) {
  const std::vector<TextCase> cases = {
      {"empty", CellValue{}, ""},
      {"plain text", CellValue::make_text("Código"), "Código"},
      {"space-padded text", CellValue::make_text("  padded  "), "  padded  "},
      {"white space only", CellValue::make_text(" \t "), " \t "},
      {"line breaks kept", CellValue::make_text("a\r\nb\nc"), "a\r\nb\nc"},
      {"empty text", CellValue::make_text(""), ""},
      {"integer", CellValue::make_integer(42), "42"},
      {"negative integer", CellValue::make_integer(-9007199254740993), "-9007199254740993"},
      {"whole double", CellValue::make_number(3), "3"},
      {"whole double 45123", CellValue::make_number(45123.0), "45123"},
      {"fraction", CellValue::make_number(2.5), "2.5"},
      {"2.50 as typed", CellValue::make_number(2.50), "2.5"},
      {"0.1", CellValue::make_number(0.1), "0.1"},
      {"negative fraction", CellValue::make_number(-2.25), "-2.25"},
      {"zero", CellValue::make_number(0), "0"},
      {"negative zero", CellValue::make_number(-0.0), "-0"},
      {"1e20 without exponent", CellValue::make_number(1e20), "100000000000000000000"},
      {"1e23 shortest digits", CellValue::make_number(1e23), "1" + std::string(23, '0')},
      {"large whole, shortest digits", CellValue::make_number(123456789012345678.0),
       "123456789012345680"},
      {"1.23456789e22", CellValue::make_number(1.23456789e+22), "12345678900000000000000"},
      {"1e-7 without exponent", CellValue::make_number(1e-7), "0.0000001"},
      {"small fraction", CellValue::make_number(0.000123), "0.000123"},
      {"code typed as number", CellValue::make_number(20.10), "20.1"},
      {"round trip digits", CellValue::make_number(10.6320601851852), "10.6320601851852"},
      {"date", CellValue::make_date(45292), "45292"},
      {"date and time", CellValue::make_date(45292.5), "45292.5"},
      {"time of day", CellValue::make_date(0.75), "0.75"},
      {"duration", CellValue::make_date(10.6320601851852), "10.6320601851852"},
      {"ISO date text", CellValue::make_iso("2021-01-01T10:10:10"), "2021-01-01T10:10:10"},
      {"ISO duration text", CellValue::make_iso("PT10H"), "PT10H"},
      {"true", CellValue::make_bool(true), "true"},
      {"false", CellValue::make_bool(false), "false"},
      {"#DIV/0!", CellValue::make_error("#DIV/0!"), "#ERROR: Div0"},
      {"#N/A", CellValue::make_error("#N/A"), "#ERROR: NA"},
      {"#NAME?", CellValue::make_error("#NAME?"), "#ERROR: Name"},
      {"#NULL!", CellValue::make_error("#NULL!"), "#ERROR: Null"},
      {"#NUM!", CellValue::make_error("#NUM!"), "#ERROR: Num"},
      {"#REF!", CellValue::make_error("#REF!"), "#ERROR: Ref"},
      {"#VALUE!", CellValue::make_error("#VALUE!"), "#ERROR: Value"},
      {"#GETTING_DATA", CellValue::make_error("#GETTING_DATA"), "#ERROR: GettingData"},
      {"newer error kept as stored", CellValue::make_error("#SPILL!"), "#SPILL!"},
      {"#CALC!", CellValue::make_error("#CALC!"), "#CALC!"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_to_text(c.value), c.expected) << c.what;
}

TEST(CellToText, NumbersReadBackExactlyAndNeverUseExponents) {
  const double samples[] = {
      DBL_MAX,  DBL_MIN, 5e-324,  1.0 / 3,   2.0 / 3 * 1e15, 9007199254740993.0,
      1e16 + 2, 1e300,   -1e-300, 0.1 + 0.2, 123.456e10};
  for (double d : samples) {
    std::string text = cell_to_text(CellValue::make_number(d));
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    EXPECT_EQ(back, d) << text;
  }
  EXPECT_EQ(cell_to_text(CellValue::make_number(DBL_MAX)).size(), 309u);
}

// The reader keeps a stored number's text when it is already the shortest form; that must
// be exactly the text the double would be written as, and anything else must be refused.
TEST(CellToText, StoredNumberTextsKeptOnlyWhenAlreadyShortest) {
  auto written = [](std::string_view s) {
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
    std::string out;
    append_number_text(out, d);
    return out;
  };
  for (std::string_view kept :
       {"0", "-0", "7", "-42", "45292", "45292.5", "0.5", "-0.25", "0.1", "0.0000001",
        "0.000000000000000000001", "123456789012345", "0.123456789012345", "1234567.89012345",
        "999999999999999", "0.000123456789012345"}) {
    EXPECT_TRUE(is_shortest_number_text(kept)) << kept;
    EXPECT_EQ(written(kept), kept);
  }
  for (std::string_view refused : {"",
                                   "-",
                                   "01",
                                   "-01",
                                   "00",
                                   "1.50",
                                   "0.0",
                                   "1.",
                                   ".5",
                                   "1e3",
                                   "1E-7",
                                   "+1",
                                   " 1",
                                   "1 ",
                                   "1,5",
                                   "1234567890123456",
                                   "0.1234567890123456",
                                   "12345678.901234567",
                                   "1.2.3",
                                   "0x10",
                                   "inf",
                                   "NaN",
                                   "1-"})
    EXPECT_FALSE(is_shortest_number_text(refused)) << refused;
  // Every text of up to 15 digits the test draws, wherever its point stands.
  uint64_t state = 12345;
  int drawn = 0;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const int digits = 1 + static_cast<int>((state >> 33) % 15);
    std::string number = std::to_string(1 + (state >> 13) % 9);
    for (int k = 1; k < digits; ++k) number += static_cast<char>('0' + (state >> (k % 40)) % 10);
    while (number.size() > 1 && number.back() == '0') number.pop_back();
    const size_t point = (state >> 7) % (number.size() + 8);
    std::string s;
    if (point < number.size())
      s = number.substr(0, point == 0 ? 1 : point) +
          (point == 0 || point == number.size() ? "" : "." + number.substr(point));
    else
      s = "0." + std::string(point - number.size(), '0') + number;
    if (s.back() == '.') s.pop_back();
    if (s.find('.') != std::string::npos)
      while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (!is_shortest_number_text(s)) continue;
    ASSERT_EQ(written(s), s);
    ++drawn;
  }
  EXPECT_GT(drawn, 15000);  // the draw makes texts the shortcut takes
}

// A stored number below the smallest double is a number all the same: it reads as 0, as Excel
// shows it; subnormal values keep their value; only text that is no number (or a value beyond
// the largest double) is refused.
TEST(CellToText, NumbersTooSmallForADoubleReadAsZero) {
  const std::string zeros_then_one = "0." + std::string(400, '0') + "1";
  const std::string min_subnormal = "0." + std::string(323, '0') + "5";
  const std::string above_subnormal = "0." + std::string(306, '0') + "123456789012345";
  struct Case {
    std::string stored;
    std::optional<std::string> text;  // none: refused
  };
  const std::vector<Case> cases = {
      {"1E-400", "0"},
      {"-1E-400", "0"},
      {"1e-99999999999999999999", "0"},
      {"0.0000001E-399", "0"},
      {"2e-324", "0"},  // below half the smallest subnormal
      {zeros_then_one, "0"},
      {"0." + std::string(330, '0') + "123456789012345", "0"},
      {"1e-310", "0." + std::string(309, '0') + "1"},
      {"2.5e-324", min_subnormal},
      {"4.9406564584124654e-324", min_subnormal},
      {above_subnormal, above_subnormal},
      {"1e400", std::nullopt},
      {"-1E+400", std::nullopt},
      {"1" + std::string(500, '0') + "E-100", std::nullopt},
      {"0.000001E+400", std::nullopt},
      {"1E", std::nullopt},
      {"E-400", std::nullopt},
      {"1E-400x", std::nullopt},
      {"1e-400.5", std::nullopt},
      {"--1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    double d = -1;
    const bool read = parse_cell_number(c.stored, d);
    EXPECT_EQ(read, c.text.has_value()) << c.stored;
    if (read && c.text) {
      EXPECT_EQ(cell_to_text(CellValue::make_number(d)), *c.text) << c.stored;
    }
  }
  EXPECT_DOUBLE_EQ(
      [] {
        double d = 0;
        parse_cell_number("1e-310", d);
        return d;
      }(),
      1e-310);
  // A stored text in the subnormal range is no shortcut: the double holds fewer digits.
  EXPECT_TRUE(is_shortest_number_text(above_subnormal));
  EXPECT_FALSE(is_shortest_number_text("0." + std::string(320, '0') + "123456789012345"));
  EXPECT_FALSE(is_shortest_number_text(zeros_then_one));
}

TEST(DecodeEscapes, SpreadsheetEscapesDecodeAsSpreadsheetProgramsDo) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"ABC_x000D_\nDEF", "ABC\r\nDEF"},
      {"a_x005F_b", "a_b"},
      {"_x005F_x000D_", "_x000D_"},  // an escaped underscore keeps the rest literal
      {"_x0041__x0042_", "AB"},
      {"_x00e9_", "é"},
      {"_xD83D__xDE00_", "😀"},
      {"_xD83D_", "\xEF\xBF\xBD"},
      {"_x00G1_ _x12_ x000D_ _X000D_", "_x00G1_ _x12_ x000D_ _X000D_"},
      {"no escapes_here", "no escapes_here"},
  };
  for (auto c : cases) {
    std::string s = c.in;
    s.resize(decode_x_escapes(s.data(), s.size()));
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(NumberFormats, DatesAreRecognisedFromBuiltInIdsAndFormatCodes) {
  for (uint32_t id : {14u, 15u, 17u, 20u, 22u, 27u, 36u, 45u, 46u, 47u, 50u, 58u})
    EXPECT_TRUE(xlsx::is_builtin_date_format(id)) << id;
  for (uint32_t id : {0u, 1u, 2u, 9u, 10u, 11u, 12u, 13u, 23u, 37u, 44u, 48u, 49u, 59u})
    EXPECT_FALSE(xlsx::is_builtin_date_format(id)) << id;

  struct Case {
    const char* code;
    bool date;
  };
  const std::vector<Case> cases = {
      {"yyyy-mm-dd", true},
      {"d/m/yy h:mm", true},
      {"mmmm\" \"yyyy", true},
      {"[$-409]mmmm d, yyyy", true},
      {"[$-411]ge.m.d", true},
      {"[h]:mm:ss", true},
      {"[mm]:ss", true},
      {"hh:mm AM/PM", true},
      {"[Red][<=100]dd/mm", true},
      {"General", false},
      {"0.00", false},
      {"#,##0.00 \"days\"", false},
      {"0\" h\"", false},
      {"[Red]0.00;[Blue]-0.00", false},
      {"[$€-2] #,##0.00", false},
      {"0.00E+00", false},
      {"\\d0", false},
      {"_m0", false},
      {"*s0", false},
      {"@", false},
      {"0%", false},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::is_date_format_code(c.code), c.date) << c.code;
}

}  // namespace
}  // namespace kalvo
