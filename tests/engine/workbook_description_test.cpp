// What a workbook holds for each conversion, and the sheets a conversion reads and converts by
// default, decided from the converters' own rules.
#include "engine/workbook_description.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/memory_workbook.hpp"

namespace kalvo {
namespace {

using test::NamedRows;
using test::Rows;
using Kind = ClassificationKind;

const Rows kTable = {{"Co", "Complexos"}, {"Código", "Título", "Nível"}, {"Co_10", "Um", "2"}};
const Rows kBspt = {{"v01 12/2025"},
                    {"", "WBS - AMOSTRA"},
                    {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO"},
                    {"1", "01", "G", "Estaleiro"}};
const Rows kCustom = {{"codigo", "titulo"}, {"1", "Um"}};
const Rows kNotes = {{"notas"}};

struct Case {
  const char* what;
  NamedRows sheets;
  std::optional<Kind> page;
  std::vector<std::string> secclass_tables;
  std::optional<std::string> wbs_sheet;
  bool wbs_is_bspt;
  std::optional<std::string> custom_sheet;
  std::vector<std::string> bspt_sheets = {};
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"no sheets at all", {}, std::nullopt, {}, std::nullopt, false, std::nullopt},
      {"one empty sheet", {{"Folha1", {}}}, std::nullopt, {}, "Folha1", false, std::nullopt},
      {"tables in tab order, a table's prefix not needed",
       {{"Leia-me", kNotes}, {"Ss-Sistemas", kTable}, {"Listagem", kTable}, {"Co-Vazia", {}}},
       Kind::SecClass,
       {"Ss-Sistemas", "Listagem"},
       "Leia-me",
       false,
       std::nullopt},
      {"the working sheet is the first WBS-compatible one, bSPT or not",
       {{"Co-Notas", kNotes}, {"Notas", kNotes}, {"WBS", kBspt}},
       std::nullopt,
       {},
       "Notas",
       false,
       std::nullopt,
       {"WBS"}},
      {"a bSPT working sheet",
       {{"Co-Notas", kNotes}, {"WBS", kBspt}, {"Classificacao", kCustom}},
       Kind::Wbs,
       {},
       "WBS",
       true,
       "Classificacao",
       {"WBS"}},
      {"no WBS-compatible sheet: the first sheet, whose bSPT header suggests nothing",
       {{"_Interna", kBspt}, {"Co-Notas", kNotes}},
       std::nullopt,
       {},
       "_Interna",
       true,
       std::nullopt},
      {"SECClasS before WBS before custom",
       {{"WBS", kBspt}, {"Classification", kCustom}, {"Co-Complexos", kTable}},
       Kind::SecClass,
       {"Co-Complexos"},
       "WBS",
       true,
       "Classification",
       {"WBS"}},
      {"the first custom sheet in tab order, named as the custom conversion finds it",
       {{"Classificação", kCustom}, {" CLASSIFICATION ", kCustom}, {"classificacao", kCustom}},
       Kind::Custom,
       {},
       "Classificação",
       false,
       " CLASSIFICATION "},
      {"every WBS-compatible bSPT sheet, in tab order; one that is not compatible is not offered",
       {{"_Capa", kBspt}, {"Notas", kNotes}, {"WBS 2025", kBspt}, {"WBS 2024", kBspt}},
       std::nullopt,
       {},
       "Notas",
       false,
       std::nullopt,
       {"WBS 2025", "WBS 2024"}},
      {"an accented custom name is not the custom sheet",
       {{"Classificação", kCustom}},
       std::nullopt,
       {},
       "Classificação",
       false,
       std::nullopt},
  };
  return all;
}

TEST(WorkbookDescription, AnswersEachKindByTheConvertersRules) {
  for (const Case& c : cases()) {
    const WorkbookDescription d = describe_workbook(test::workbook_of(c.sheets, "b.xlsx"));
    EXPECT_EQ(d.suggested_page, c.page) << c.what;
    EXPECT_EQ(d.secclass_tables, c.secclass_tables) << c.what;
    EXPECT_EQ(d.wbs_sheet, c.wbs_sheet) << c.what;
    EXPECT_EQ(d.wbs_is_bspt, c.wbs_is_bspt) << c.what;
    EXPECT_EQ(d.custom_sheet, c.custom_sheet) << c.what;
    EXPECT_EQ(d.bspt_sheets, c.bspt_sheets) << c.what;
  }
}

// The sheets a conversion's read keeps, as the reader's filter would keep them.
LoadedWorkbook kept(const LoadedWorkbook& workbook, const SheetFilter& filter) {
  LoadedWorkbook out{workbook.file_name, workbook.path, {}};
  for (const auto& sheet : workbook.sheets) {
    const bool by_name = filter.by_name && filter.by_name(sheet.name);
    const bool by_head = filter.by_head && filter.by_head(sheet.data);
    if (by_name || by_head) out.sheets.push_back(sheet);
  }
  return out;
}

TEST(WorkbookDescription, AReadOfOnlyTheDescribingSheetsPlansTheSameConversion) {
  for (const Case& c : cases()) {
    const LoadedWorkbook whole = test::workbook_of(c.sheets, "b.xlsx");
    const WorkbookDescription all = describe_workbook(whole);
    for (Kind kind : {Kind::SecClass, Kind::Wbs, Kind::Custom}) {
      const WorkbookDescription part = describe_workbook(kept(whole, sheets_describing(kind)));
      EXPECT_EQ(plan_conversion(kind, part), plan_conversion(kind, all))
          << c.what << ", kind " << static_cast<int>(kind);
    }
    EXPECT_EQ(describe_workbook(kept(whole, sheets_describing(Kind::SecClass))).secclass_tables,
              all.secclass_tables)
        << c.what;
    EXPECT_EQ(describe_workbook(kept(whole, sheets_describing(Kind::Custom))).custom_sheet,
              all.custom_sheet)
        << c.what;
    EXPECT_EQ(describe_workbook(kept(whole, sheets_describing(Kind::Wbs))).bspt_sheets,
              all.bspt_sheets)
        << c.what;
  }
}

TEST(WorkbookDescription, PlannedSheetsAreTheTablesOrACompatibleWorkingSheet) {
  const auto plan = [](Kind kind, const NamedRows& sheets) {
    return plan_conversion(kind, describe_workbook(test::workbook_of(sheets, "b.xlsx")));
  };
  using Names = std::vector<std::string>;
  const NamedRows mixed = {{"_Interna", kNotes},
                           {"Ss-Sistemas", kTable},
                           {"Notas", kNotes},
                           {"Co-Complexos", kTable},
                           {"Classificacao", kCustom}};
  EXPECT_EQ(plan(Kind::SecClass, mixed), (Names{"Ss-Sistemas", "Co-Complexos"}));
  EXPECT_EQ(plan(Kind::Wbs, mixed), (Names{"Notas"}));
  EXPECT_EQ(plan(Kind::Custom, mixed), Names{});
  // A first sheet taken only for want of a compatible one is not converted.
  EXPECT_EQ(plan(Kind::Wbs, {{"_Interna", kBspt}}), Names{});
  EXPECT_EQ(plan(Kind::SecClass, {{"Notas", kNotes}}), Names{});
}

}  // namespace
}  // namespace kalvo
