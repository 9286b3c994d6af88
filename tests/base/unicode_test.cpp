#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace kalvo::text {
namespace {

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"  abc  ", "abc"},
      {"\t\r\nabc\n", "abc"},
      {"\xC2\xA0"
       "abc"
       "\xE3\x80\x80",
       "abc"},
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero-width space is not white space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(Unicode, LowerCaseIsFullUnicode) {
  EXPECT_EQ(to_lower("CÓDIGO Nível ÇÃ"), "código nível çã");
  EXPECT_EQ(to_lower("ΣΑΣ"), "σασ");
  EXPECT_EQ(to_lower("a\xFF"
                     "B"),
            "a\xFF"
            "b");
}

TEST(Unicode, CountsAndRepairs) {
  EXPECT_EQ(code_point_count("çãé"), 3u);
  EXPECT_EQ(make_valid_utf8("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_TRUE(is_alphabetic(U'ñ'));
  EXPECT_TRUE(is_numeric(U'٣'));
  EXPECT_FALSE(is_alphabetic(U'-'));
}

// Each encoded length at both of its limits, and the decoder reads back what was written.
TEST(Unicode, EncodesEveryLengthAtItsLimits) {
  using namespace std::string_view_literals;
  const std::pair<char32_t, std::string_view> cases[] = {
      {0x0, "\0"sv},
      {0x7F, "\x7F"sv},
      {0x80, "\xC2\x80"sv},
      {0x7FF, "\xDF\xBF"sv},
      {0x800, "\xE0\xA0\x80"sv},
      {0xFFFD, "\xEF\xBF\xBD"sv},
      {0x10000, "\xF0\x90\x80\x80"sv},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, cp);
    EXPECT_EQ(std::string_view(out).substr(1), bytes) << std::hex << static_cast<uint32_t>(cp);
    size_t pos = 1;
    EXPECT_EQ(next_code_point(out, pos), cp);
    EXPECT_EQ(pos, out.size());
  }
}

// Only A-Z fold, whatever the locale: the neighbours of the range and UTF-8 bytes stay.
TEST(Unicode, AsciiCaseFoldingLeavesOtherBytes) {
  EXPECT_EQ(ascii_lower("@AZ[`az{\xC3\x89"), "@az[`az{\xC3\x89");
  EXPECT_TRUE(ascii_equal_ignoring_case("Content-TYPE", "content-type"));
  EXPECT_FALSE(ascii_equal_ignoring_case("\xC3\x89", "\xC3\xA9"));  // É and é are not ASCII
  EXPECT_TRUE(ascii_starts_with_ignoring_case("HTTPS://x", "https://"));
  EXPECT_FALSE(ascii_starts_with_ignoring_case("http", "https://"));
}

}  // namespace
}  // namespace kalvo::text
