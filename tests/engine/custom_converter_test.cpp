#include "engine/custom_converter.hpp"

#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "support/expect_issues.hpp"
#include "support/memory_workbook.hpp"
#include "support/tree_view.hpp"

namespace kalvo {
namespace {

using test::Rows;

LoadedWorkbook workbook(const test::NamedRows& sheets) {
  return test::workbook_of(sheets, "t.xlsx");
}

const std::vector<std::string> kPtHeader = {"codigo", "titulo", "parent", "descricao", "tipo"};

using Expected = test::ExpectedRowIssue;

void expect_issues(const ValidationResult& got, const std::vector<Expected>& expected) {
  test::expect_issues_on(got, "Classificacao", expected);
}

TEST(CustomConversion, TemplatesInBothLanguages) {
  const Rows data = {{"1", "Edifício", "", "Raiz", "Categoria"},
                     {"1.1", "Estrutura", "1", "", "Subcategoria"},
                     {"1.1.1", "Pilares", "1.1", "Elementos verticais", "Item"}};
  for (const auto& header :
       {kPtHeader, std::vector<std::string>{"code", "title", "parent", "description", "type"},
        std::vector<std::string>{"  Código ", "Título", "PAI", "Descrição", "Tipo"}}) {
    Rows rows = {header};
    rows.insert(rows.end(), data.begin(), data.end());
    auto wb = workbook({{"Instruções", {{"x"}}}, {"Classificacao", rows}});
    ASSERT_TRUE(validate_custom(wb).is_valid) << header[0];
    auto tree = convert_custom(wb);
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_EQ(test::child_codes(tree, "1"), (test::Codes{"1.1"}));
    EXPECT_EQ(test::child_codes(tree, "1.1"), (test::Codes{"1.1.1"}));
    EXPECT_EQ(tree.get("1.1.1")->title(), "Pilares");
    EXPECT_EQ(tree.get("1.1.1")->description(), "Elementos verticais");
    EXPECT_EQ(tree.get("1")->description(), "Raiz");
  }
}

TEST(CustomConversion, SheetIsFoundByTrimmedLowerCaseName) {
  const Rows rows = {{"Code", "Title"}, {"A", "a"}};
  EXPECT_EQ(find_custom_sheet(workbook({{"Outra", rows}, {"  CLASSIFICATION ", rows}}))->name,
            "  CLASSIFICATION ");
  EXPECT_EQ(find_custom_sheet(workbook({{"classificacao", rows}, {"Classification", rows}}))->name,
            "classificacao");
  // No accent folding: Classificação is not the sheet.
  auto wb = workbook({{"Classificação", rows}});
  EXPECT_EQ(find_custom_sheet(wb), nullptr);
  expect_issues(
      validate_custom(wb),
      {{IssueType::ReadError, "Folha obrigatória 'Classificacao' não encontrada.", std::nullopt}});
}

TEST(CustomValidation, SheetAndHeaderProblems) {
  struct Case {
    Rows rows;
    Expected issue;
  };
  const Case cases[] = {
      {{kPtHeader},
       {IssueType::EmptySheet, "Folha 'Classificacao' vazia ou sem dados de classificação.",
        std::nullopt}},
      {{},
       {IssueType::EmptySheet, "Folha 'Classificacao' vazia ou sem dados de classificação.",
        std::nullopt}},
      // The accented capital is not folded.
      {{{"CÓDIGO", "Título"}, {"1", "x"}},
       {IssueType::MissingColumn, "Coluna não encontrada: codigo/code", std::nullopt}},
      {{{"Código", "Nome"}, {"1", "x"}},
       {IssueType::MissingColumn, "Coluna não encontrada: titulo/title", std::nullopt}},
      {{{"Title"}, {"1"}},
       {IssueType::MissingColumn, "Coluna não encontrada: codigo/code", std::nullopt}},
  };
  for (const auto& c : cases) {
    expect_issues(validate_custom(workbook({{"Classification", c.rows}})), {c.issue});
  }
}

TEST(CustomValidation, RowProblemsThenParentProblems) {
  Rows rows = {kPtHeader,
               {"1", "Um"},         // 2
               {"4.2", "x", "4"},   // 3: implied parent, no row 4 needed
               {"4.3", "x", "7"},   // 4: parent 7 exists nowhere
               {"2.1", ""},         // 5
               {"", "sem código"},  // 6
               {"", "", "", "só descrição"},
               {"", "", "1"},         // 8: parent without code
               {"2.1", "outra vez"},  // 9
               {"5", "x", "9.9"},     // 10
               {"6", "x", "2.1"},     // a parent that is some row's code
               {},
               {"8", "x", "1.1"}};  // 13: 1.1 is only implied by nothing
  expect_issues(
      validate_custom(workbook({{"Classificacao", rows}})),
      {
          {IssueType::MissingTitle, "Linha 5: título em falta para o código '2.1'.", 5},
          {IssueType::InvalidCode, "Linha 6: código em falta.", 6},
          {IssueType::InvalidCode, "Linha 8: código em falta.", 8},
          {IssueType::DuplicateCode, "Código duplicado: '2.1'.", 9},
          {IssueType::InvalidCode, "Linha 4: parent '7' do código '4.3' não existe.", 4},
          {IssueType::InvalidCode, "Linha 10: parent '9.9' do código '5' não existe.", 10},
          {IssueType::InvalidCode, "Linha 13: parent '1.1' do código '8' não existe.", 13},
      });
}

TEST(CustomConversion, HeaderOnlyBlankRowsIsValidAndEmpty) {
  auto wb = workbook({{"Classificacao", {kPtHeader, {}, {"", "", "", ""}}}});
  EXPECT_TRUE(validate_custom(wb).is_valid);
  EXPECT_TRUE(convert_custom(wb).empty());
}

TEST(CustomConversion, ColumnPreferenceAndNoParentColumn) {
  // "codigo" is tried before "code", whatever their places; no parent column: dotted prefixes.
  auto wb = workbook({{"Classificacao",
                       {{"code", "Title", "codigo", "titulo"},
                        {"X", "ignorado", "3", "Três"},
                        {"Y", "ignorado", "3.1", "Três um"}}}});
  ASSERT_TRUE(validate_custom(wb).is_valid);
  auto tree = convert_custom(wb);
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.get("3")->title(), "Três");
  EXPECT_EQ(test::child_codes(tree, "3"), (test::Codes{"3.1"}));
}

TEST(CustomConversion, ImpliedAndExplicitParents) {
  auto wb = workbook({{"Classificacao",
                       {kPtHeader,
                        {"1", "Um"},
                        {"1.1.1", "Neto sem pai"},  // 1.1 has no row
                        {"3.2.1", "Filho antes do pai", "3.2"},
                        {"3", "Três"},
                        {"3.2", "Três dois"},
                        {"10", "Dez"},
                        {"11", "Onze", "10"},  // explicit parent, earlier row
                        {"12", "Doze", "13"},  // explicit parent, later row: not followed
                        {"13", "Treze"},
                        {"5.1", "Cinco um", "14"},  // later parent: linked by its prefix
                        {"14", "Catorze"}}}});
  ASSERT_TRUE(validate_custom(wb).is_valid);
  auto tree = convert_custom(wb);
  EXPECT_EQ(tree.size(), 13u);  // 11 rows plus the implied 1.1 and 5
  EXPECT_FALSE(tree.get("1")->has_children());
  EXPECT_EQ(test::child_codes(tree, "1.1"), (test::Codes{"1.1.1"}));
  EXPECT_FALSE(tree.get("1.1")->title());
  EXPECT_EQ(test::child_codes(tree, "3"), (test::Codes{"3.2"}));
  EXPECT_EQ(test::child_codes(tree, "3.2"), (test::Codes{"3.2.1"}));
  EXPECT_EQ(tree.get("3.2")->title(), "Três dois");
  EXPECT_EQ(test::child_codes(tree, "10"), (test::Codes{"11"}));
  EXPECT_FALSE(tree.get("13")->has_children());
  EXPECT_FALSE(tree.get("14")->has_children());
  EXPECT_EQ(test::child_codes(tree, "5"), (test::Codes{"5.1"}));
}

TEST(CustomConversion, ParentCyclesAreStoredNotFollowed) {
  // 1.1 is linked under 1 by its prefix; then 1 names 1.1 as parent: 1 -> 1.1 -> 1.
  // 7 names itself.
  auto wb = workbook(
      {{"Classificacao", {kPtHeader, {"1.1", "Filho"}, {"1", "Pai", "1.1"}, {"7", "Sete", "7"}}}});
  ASSERT_TRUE(validate_custom(wb).is_valid);
  auto tree = convert_custom(wb);
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_EQ(test::child_codes(tree, "1"), (test::Codes{"1.1"}));
  EXPECT_EQ(test::child_codes(tree, "1.1"), (test::Codes{"1"}));
  EXPECT_EQ(test::child_codes(tree, "7"), (test::Codes{"7"}));
}

TEST(CustomConversion, SheetOrHeaderGoneFails) {
  try {
    convert_custom(workbook({{"Outra", {{"code", "title"}}}}));
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Folha não encontrada: Classificacao");
  }
  try {
    convert_custom(workbook({{"Classificacao", {{"code", "nome"}}}}));
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Coluna não encontrada: titulo/title");
  }
}

}  // namespace
}  // namespace kalvo
