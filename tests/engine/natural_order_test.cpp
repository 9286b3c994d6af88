#include "engine/natural_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kalvo {
namespace {

struct Case {
  const char* a;
  const char* b;
  int expected;  // sign of compare_natural(a, b)
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareNatural, CasesAndTheirMirrors) {
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"1.2", "1.10", -1},
      {"Ss_25_2", "Ss_25_10", -1},
      {"1.1", "1.01", -1},  // equal value: more leading zeros is greater
      {"01", "001", -1},
      {"0", "00", -1},
      {"007", "7", 1},
      {"B", "a", -1},             // code points, no case folding
      {"Co_20", "Co_20_10", -1},  // a prefix comes first
      {"10", "9", 1},
      {"a10b", "a10c", -1},
      {"a10", "a10b", -1},
      {"x2y", "x10", -1},
      {"1a", "1.", 1},  // '.' (0x2E) < 'a'
      {"é", "z", 1},    // non-ASCII after ASCII letters
      {"é", "ê", -1},
      {"ção2", "ção10", -1},  // digits after multi-byte characters
      {"99999999999999999999999", "100000000000000000000000", -1},  // no overflow
      {"Co_20_100", "Co_20_20", 1},
      {"abc", "abc", 0},
      {"0001.5", "1.5", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(compare_natural(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(compare_natural(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(CompareNatural, SortsChildrenAndWbsCodes) {
  std::vector<std::string> v = {"Co_20_100", "Co_20_20", "Co_20_3"};
  std::sort(v.begin(), v.end(), natural_less);
  EXPECT_EQ(v, (std::vector<std::string>{"Co_20_3", "Co_20_20", "Co_20_100"}));

  v = {"10", "2", "01", "1", "001", "02"};
  std::sort(v.begin(), v.end(), natural_less);
  EXPECT_EQ(v, (std::vector<std::string>{"1", "01", "001", "2", "02", "10"}));
}

TEST(TopLevelOrder, TablesByRankThenNatural) {
  EXPECT_EQ(table_rank("Co"), 0u);
  EXPECT_EQ(table_rank("Zz"), 12u);
  EXPECT_EQ(table_rank("co"), kUnrankedTable);  // case-sensitive
  EXPECT_EQ(table_rank("Co "), kUnrankedTable);
  EXPECT_EQ(table_rank(""), kUnrankedTable);

  std::vector<std::string> v = {"Zz", "X",  "TE", "Ro", "PM", "FI", "Ma", "Pr", "Ss",
                                "EF", "SL", "Ac", "En", "Co", "10", "2",  "A"};
  std::sort(v.begin(), v.end(), top_level_less);
  EXPECT_EQ(v, (std::vector<std::string>{"Co", "En", "Ac", "SL", "EF", "Ss", "Pr", "Ma", "FI", "PM",
                                         "Ro", "TE", "Zz", "2", "10", "A", "X"}));
}

}  // namespace
}  // namespace kalvo
