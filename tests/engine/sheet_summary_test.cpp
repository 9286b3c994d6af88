#include "engine/sheet_summary.hpp"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(SheetSummary, FlagsFollowNameAndHeaderRow) {
  struct Case {
    std::string name;
    Rows rows;
    bool secclass_compatible, wbs_compatible, secclass_v2;
  };
  const Rows secclass = {{"Co", "Complexos"}, {"Código", "Título", "Nível"}, {"Co_10", "x", "1"}};
  const Case cases[] = {
      {"Co-Complexos", secclass, true, false, true},
      {"Zz-Outros", {{"x"}}, true, false, false},
      // A table sheet under any other name is still found by its header.
      {"Listagem", {{"t"}, {"CODE", "Name", "Level"}}, true, true, true},
      {"Co_Complexos", secclass, true, true, true},
      {"co-complexos", {{"t"}, {"a"}}, false, true, false},
      {"SECClasS", {{"t"}, {"Tabela", "Codigo", "Titulo SECClasS", "Nível"}}, false, true, false},
      {"_Listas", {{"t"}, {"a"}}, false, false, false},
      {"_Listas", secclass, true, false, true},
      {"", {}, false, true, false},
      {" _x", {}, false, true, false},
      // The header is looked for in row 2 only.
      {"Uma", {{"Código", "Título", "Nível"}}, false, true, false},
      {"Três",
       {{"Código", "Título", "Nível"}, {"a"}, {"Código", "Título", "Nível"}},
       false,
       true,
       false},
  };
  for (const auto& c : cases) {
    auto s = summarize_sheet(c.name, SheetData::from_rows(c.rows));
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.is_secclass_compatible, c.secclass_compatible) << c.name;
    EXPECT_EQ(s.is_wbs_compatible, c.wbs_compatible) << c.name;
    EXPECT_EQ(s.is_secclass_v2, c.secclass_v2) << c.name;
  }
}

TEST(SheetSummary, ColumnsAreRowTwoOrTheOnlyRowPaddedToTheSheetWidth) {
  auto two =
      summarize_sheet("a", SheetData::from_rows({{"t"}, {"x", "", "z"}, {"1", "2", "3", "4"}}));
  EXPECT_EQ(two.row_count, 3u);
  EXPECT_EQ(two.columns, (std::vector<std::string>{"x", "", "z", ""}));
  EXPECT_EQ(two.col_count, 4u);

  auto one = summarize_sheet("b", SheetData::from_rows({{"a", "", "c"}}));
  EXPECT_EQ(one.row_count, 1u);
  EXPECT_EQ(one.columns, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(one.col_count, 3u);
  EXPECT_FALSE(one.is_secclass_v2);

  auto empty = summarize_sheet("c", SheetData{});
  EXPECT_EQ(empty.row_count, 0u);
  EXPECT_EQ(empty.col_count, 0u);
  EXPECT_TRUE(empty.columns.empty());
  EXPECT_FALSE(empty.is_secclass_v2);
}

}  // namespace
}  // namespace kalvo
