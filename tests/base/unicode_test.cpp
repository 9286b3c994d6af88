#include "base/unicode.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kalvo::text
