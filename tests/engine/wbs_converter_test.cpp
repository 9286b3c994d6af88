#include "engine/wbs_converter.hpp"

#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "support/bspt_fixture.hpp"
#include "support/expect_issues.hpp"
#include "support/memory_workbook.hpp"
#include "support/tree_view.hpp"

namespace kalvo {
namespace {

using test::Rows;

LoadedWorkbook workbook(std::string name, Rows rows) {
  return test::workbook_of({{std::move(name), std::move(rows)}}, "t.xlsx");
}

using test::BsptFixture;
const std::vector<std::string>& kHeader = BsptFixture::header();
std::vector<std::string> item(std::string level, std::string code, std::string kind,
                              std::string description) {
  return BsptFixture::item(level, code, kind, description);
}
constexpr const char* kSheet = BsptFixture::kSheet;
constexpr const char* kSystem = BsptFixture::kSystem;

TEST(WbsConversion, FixtureWithEveryOptionCombination) {
  auto wb = workbook(kSheet, BsptFixture::rows());
  auto checked = validate_wbs(wb, kSheet);
  EXPECT_TRUE(checked.validation.is_valid);
  EXPECT_TRUE(checked.bspt_detected);

  struct Case {
    bool informatives, examples;
    size_t nodes;
    uint32_t informatives_created, examples_created;
  };
  // 9 coded rows; 5 informative texts; 6 informative rows counted under a code.
  for (const Case& c : {Case{false, false, 9, 0, 0}, Case{true, false, 14, 5, 0},
                        Case{false, true, 15, 0, 6}, Case{true, true, 20, 5, 6}}) {
    SCOPED_TRACE(testing::Message()
                 << "informatives=" << c.informatives << " examples=" << c.examples);
    auto conv = convert_wbs_sheet(wb, kSheet, {c.informatives, c.examples});
    EXPECT_EQ(conv.tree.size(), c.nodes);
    EXPECT_EQ(conv.stats.groups, 4u);
    EXPECT_EQ(conv.stats.articles, 3u);
    EXPECT_EQ(conv.stats.informatives_created, c.informatives_created);
    EXPECT_EQ(conv.stats.examples_created, c.examples_created);
    EXPECT_EQ(conv.system_name, kSystem);

    const auto& t = conv.tree;
    EXPECT_EQ(t.get("01")->title(), "ESTALEIRO");
    EXPECT_EQ(test::child_codes(t, "01"), (test::Codes{"01.01", "01.02"}));
    EXPECT_EQ(t.get("01.01")->title(), "INSTALAÇÕES PROVISÓRIAS");
    EXPECT_EQ(test::child_codes(t, "02"), (test::Codes{"02.01", "02.02"}));
    EXPECT_EQ(t.get("02.01")->title(), "SUBGRUPO");
    EXPECT_TRUE(t.has_child(*t.get("02.01"), "02.01.01"));
    EXPECT_EQ(t.get("01.02")->title(), "OUTRO");
    EXPECT_FALSE(t.contains("x.y"));
    EXPECT_FALSE(t.contains("9"));

    auto xxi = [&](const std::string& code) { return t.get(code); };
    if (c.informatives) {
      const auto* m = xxi("01.01.01.XXI10");
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->title(), "Artigo Informativo — MONTAGEM");
      EXPECT_EQ(m->description(), BsptFixture::montagem_text());
      EXPECT_EQ(xxi("01.01.01.XXI20")->description(), "Descrição\nSegunda");
      EXPECT_EQ(xxi("01.01.02.XXI10")->description(), "Unidades: m2");
      EXPECT_EQ(xxi("01.02.XXI10")->title(), "Artigo Informativo — OUTRO");
      EXPECT_EQ(xxi("01.02.XXI20")->description(), "Descrição\nTerceira, número 20");
      EXPECT_FALSE(t.contains("01.02.XXI30"));
      EXPECT_TRUE(t.has_child(*t.get("01.01.01"), "01.01.01.XXI20"));
    } else {
      EXPECT_FALSE(t.contains("01.01.01.XXI10"));
    }
    if (c.examples) {
      const auto* e = t.get("01.01.01.XXE10");
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->title(), "Artigo Exemplo — MONTAGEM");
      EXPECT_EQ(e->description(), "");
      EXPECT_TRUE(t.contains("01.01.01.XXE20"));
      EXPECT_TRUE(t.contains("01.02.XXE30"));
      EXPECT_TRUE(t.has_child(*t.get("01.02"), "01.02.XXE30"));
    } else {
      EXPECT_FALSE(t.contains("01.01.01.XXE10"));
    }
  }
}

TEST(WbsConversion, InformativeTextWithFewColumnsAndNoParentTitle) {
  // No EF description column: the cross reference keeps its trailing space.
  Rows rows = {{"v"},
               {"Sistema"},
               {"Nível", "Código WBS", "G/A/I", "Título", "SECClasS Código EF", "Unidades"},
               {"1", "05", "G", "Grupo"},
               {"2", "05.01", "A", ""},
               {"", "", "I", "Texto", "EF_10", ""}};
  auto wb = workbook("S", rows);
  // 05.01 has no description: invalid, but the conversion pass still makes a node without title.
  ASSERT_FALSE(validate_wbs(wb, "S").validation.is_valid);
  auto conv = convert_wbs_sheet(wb, "S", {true, true});
  EXPECT_FALSE(conv.tree.get("05.01")->title());
  EXPECT_EQ(conv.tree.get("05.01.XXI10")->title(), "Artigo Informativo");
  EXPECT_EQ(conv.tree.get("05.01.XXI10")->description(),
            "Descrição\nTexto\n\nSECClasS (cruzado)\nEF — EF_10 ");
  EXPECT_EQ(conv.tree.get("05.01.XXE10")->title(), "Artigo Exemplo");
  EXPECT_EQ(conv.system_name, "Sistema");
}

TEST(WbsConversion, EmptySegmentCodeGetsItsOwnNode) {
  Rows rows = {{"v"},
               {},
               kHeader,
               item("1", "01", "G", "A"),
               item("2", "01..02", "A", "B"),
               item("2", "03.", "A", "C")};
  auto conv = convert_wbs_sheet(workbook("S", rows), "S", {false, false});
  EXPECT_EQ(conv.tree.get("01..02")->title(), "B");
  EXPECT_EQ(conv.tree.get("03.")->title(), "C");
  EXPECT_EQ(test::child_codes(conv.tree, "03"), (test::Codes{"03."}));
  EXPECT_FALSE(conv.system_name);
}

using Expected = test::ExpectedRowIssue;

void expect_issues(const WbsValidation& got, const std::vector<Expected>& expected) {
  test::expect_issues_on(got.validation, "S", expected);
}

TEST(WbsValidation, SheetLevelProblems) {
  auto missing = validate_wbs(workbook("Outra", {}), "S");
  expect_issues(missing, {{IssueType::ReadError, "Folha 'S' não encontrada", std::nullopt}});
  EXPECT_TRUE(missing.bspt_detected);

  auto short_sheet = validate_wbs(workbook("S", {{"v"}, {"n"}, kHeader}), "S");
  expect_issues(short_sheet,
                {{IssueType::EmptySheet, "Folha 'S' vazia ou sem dados", std::nullopt}});
  EXPECT_TRUE(short_sheet.bspt_detected);

  auto no_kind = validate_wbs(
      workbook("S", {{"v"}, {"n"}, {"NÍVEL", "WBS", "DESCRIÇÃO"}, {"1", "01", "x"}}), "S");
  expect_issues(no_kind, {{IssueType::MissingColumn,
                           "Headers bSPT não detectados em 'S'. Esperado: NÍVEL, WBS, GRUPO / "
                           "ARTIGO, DESCRIÇÃO.",
                           3}});
  EXPECT_FALSE(no_kind.bspt_detected);
}

TEST(WbsValidation, RowProblems) {
  Rows rows = {{"v"}, {"n"}, kHeader};
  rows.push_back(item("1", "1.2a", "G", "x"));               // 4
  rows.push_back(item("1", "01-02", "G", "x"));              // 5
  rows.push_back(item("1", "1,0", "G", "x"));                // 6
  rows.push_back(item("1", "01", "G", "x"));                 // 7
  rows.push_back(item("1", " 01 ", "A", "y"));               // 8: duplicate after trimming
  rows.push_back(item("1", "02", "", " "));                  // 9: no title
  rows.push_back(item("1", "", "G", "sem código"));          // no code: no issue
  rows.push_back(item("", "Nível", "", ""));                 // repeated header
  rows.push_back(item("", "abc", "I", ""));                  // informative code: not validated
  rows.push_back(item("1", "١٢.٣", "A", "dígitos árabes"));  // Unicode decimal digits
  rows.push_back(item("1", "1.2a", "A", ""));                // 14: all three
  expect_issues(validate_wbs(workbook("S", rows), "S"),
                {
                    {IssueType::InvalidCode, "Código WBS inválido: '1.2a'", 4},
                    {IssueType::InvalidCode, "Código WBS inválido: '01-02'", 5},
                    {IssueType::InvalidCode, "Código WBS inválido: '1,0'", 6},
                    {IssueType::DuplicateCode, "Código duplicado: '01'", 8},
                    {IssueType::MissingTitle, "Título em falta para código '02'", 9},
                    {IssueType::InvalidCode, "Código WBS inválido: '1.2a'", 14},
                    {IssueType::DuplicateCode, "Código duplicado: '1.2a'", 14},
                    {IssueType::MissingTitle, "Título em falta para código '1.2a'", 14},
                });
}

TEST(WbsConversion, SheetGoneOrHeaderGoneFails) {
  try {
    convert_wbs_sheet(workbook("S", {}), "T", {true, true});
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Folha não encontrada: T");
  }
  try {
    convert_wbs_sheet(workbook("S", {{"v"}, {"n"}, {"WBS"}, {"01"}}), "S", {true, true});
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(),
              "Coluna não encontrada: Headers bSPT obrigatórios (NÍVEL, WBS, GRUPO / ARTIGO, "
              "DESCRIÇÃO)");
  }
}

TEST(WbsCodes, KindsCodesAndHeaderWords) {
  EXPECT_EQ(row_kind(" g "), RowKind::Group);
  EXPECT_EQ(row_kind("A"), RowKind::Article);
  EXPECT_EQ(row_kind("i"), RowKind::Informative);
  EXPECT_EQ(row_kind("ı"), RowKind::Informative);  // dotless i upper-cases to I
  for (auto other : {"", "E", "GA", "Grupo", "I I"}) EXPECT_EQ(row_kind(other), RowKind::Other);

  for (auto code : {"01", "01.02.03", ".", "1..", "١٢"}) EXPECT_TRUE(is_valid_wbs_code(code));
  for (auto code : {"", "1a", "01-02", "1,0", "Ⅻ", "½", "01 02"})
    EXPECT_FALSE(is_valid_wbs_code(code)) << code;

  for (auto word : {"WBS", "Nível", "NIVEL", "level", "Código", "id", "NaN"})
    EXPECT_TRUE(is_wbs_header_word(word)) << word;
  EXPECT_FALSE(is_wbs_header_word("WBS 2"));
}

}  // namespace
}  // namespace kalvo
