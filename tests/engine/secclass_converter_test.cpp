#include "engine/secclass_converter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>

#include "base/app_error.hpp"
#include "engine/headers.hpp"
#include "support/expect_issues.hpp"
#include "support/memory_workbook.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"
#include "support/tree_view.hpp"

namespace kalvo {
namespace {

using test::Rows;

LoadedWorkbook workbook(const test::NamedRows& sheets) {
  return test::workbook_of(sheets, "t.xlsx");
}

Rows table(std::string code, std::string title, Rows items) {
  Rows rows = {{std::move(code), std::move(title)}, {"Código", "Título", "Nível"}};
  for (auto& r : items) rows.push_back(std::move(r));
  return rows;
}

// Codes reachable from the top-level nodes (no "_" and no "."), following children.
std::set<std::string> reachable(const ClassificationTree& tree) {
  std::set<std::string> seen;
  std::deque<const ClassificationNode*> queue;
  for (const auto& node : tree.nodes()) {
    if (node.code().find_first_of("_.") == std::string::npos) queue.push_back(&node);
  }
  while (!queue.empty()) {
    const auto* node = queue.front();
    queue.pop_front();
    if (!seen.emplace(node->code()).second) continue;
    for (const auto& child : tree.children(*node)) queue.push_back(&child);
  }
  return seen;
}

using test::expect_issues;

TEST(SecclassValidation, NoSheetsIsValidAndEmpty) {
  auto wb = workbook({});
  EXPECT_TRUE(validate_secclass(wb, {}).is_valid);
  auto conv = convert_secclass_sheets(wb, {});
  EXPECT_TRUE(conv.tree.empty());
  EXPECT_EQ(conv.stats.tables_processed, 0u);
  EXPECT_EQ(conv.stats.rows_processed, 0u);
  EXPECT_EQ(conv.stats.intermediate_nodes_created, 0u);
}

TEST(SecclassValidation, RowProblemsInOrder) {
  auto wb = workbook({
      {"Co-Complexos", table("Co", "Complexos",
                             {
                                 {"Co_20", "Complexos de x", "2"},
                                 {" Co_20.10 ", "ponto", "3"},  // row 4
                                 {"Co_20", "de novo", "2"},     // row 5
                                 {"Co_30", "  ", "2"},          // row 6
                                 {"", "título sem código", "2"},
                                 {"Código", "", ""},
                                 {"CODE", "", ""},
                                 {"Id", "", ""},
                                 {"nan", "", ""},
                                 {"Co 40", "", "2"},  // row 12: all three issues
                                 {"Co 40", "x", "2"},
                                 {"Co_50"},  // row 14: no title cell at all
                             })},
      {"Ss-Sistemas", table("Ss", "Sistemas", {{"Ss_10", "x", "2"}, {"Co_30", "y", "2"}})},
  });
  expect_issues(
      validate_secclass(wb, {"Co-Complexos", "Em falta", "Ss-Sistemas"}),
      {
          {IssueType::InvalidCode, "Código SECClasS inválido: 'Co_20.10'", "Co-Complexos", 4},
          {IssueType::DuplicateCode, "Código duplicado: 'Co_20'", "Co-Complexos", 5},
          {IssueType::MissingTitle, "Título em falta para código 'Co_30'", "Co-Complexos", 6},
          {IssueType::InvalidCode, "Código SECClasS inválido: 'Co 40'", "Co-Complexos", 12},
          {IssueType::MissingTitle, "Título em falta para código 'Co 40'", "Co-Complexos", 12},
          {IssueType::InvalidCode, "Código SECClasS inválido: 'Co 40'", "Co-Complexos", 13},
          {IssueType::DuplicateCode, "Código duplicado: 'Co 40'", "Co-Complexos", 13},
          {IssueType::MissingTitle, "Título em falta para código 'Co_50'", "Co-Complexos", 14},
          {IssueType::ReadError, "Folha 'Em falta' não encontrada", "Em falta", std::nullopt},
          // Duplicates are found across the sheets of one run.
          {IssueType::DuplicateCode, "Código duplicado: 'Co_30'", "Ss-Sistemas", 4},
      });
}

TEST(SecclassValidation, SheetLevelProblems) {
  auto wb = workbook({
      {"Co-Complexos", {{"Co", "Complexos"}, {"Código", "Título", "Nível"}}},
      {"Indice", {{"Índice"}, {"Tabela", "Codigo", "Titulo SECClasS", "Nível"}, {"Co", "x", "y"}}},
      {"Pr-Produtos", table("Pr", "Produtos", {{"Pr_10", "x", "2"}})},
  });
  expect_issues(
      validate_secclass(wb, {"Co-Complexos", "Indice", "Pr-Produtos", "Pr-Produtos"}),
      {
          {IssueType::EmptySheet, "Folha 'Co-Complexos' vazia ou sem dados", "Co-Complexos",
           std::nullopt},
          {IssueType::MissingColumn,
           "Cabeçalho SECClasS V2 não detectado em 'Indice'. Esperado: Código, Título, Nível na "
           "linha 2.",
           "Indice", 2},
          // The same sheet twice: every code of its second pass is a duplicate.
          {IssueType::DuplicateCode, "Código duplicado: 'Pr_10'", "Pr-Produtos", 3},
      });
}

TEST(SecclassConversion, TableNodeFromRowOneOrSheetName) {
  struct Case {
    std::string sheet;
    Rows first_row;
    std::string code, title, description;
  };
  const Case cases[] = {
      {"Co-Complexos",
       {{"Co", " Complexos - conjuntos de edifícios, como complexo ou campus "}},
       "Co",
       "Complexos",
       "conjuntos de edifícios, como complexo ou campus"},
      {"SL-Espaços&Locais", {{" SL ", "Espaços e Locais"}}, "SL", "Espaços e Locais", ""},
      {"Ma-Materiais", {{"", "Materiais"}}, "Ma", "Materiais", ""},
      {"Materiais", {{"", "Materiais"}}, "Ma", "Materiais", ""},
      // Row 1 code not two ASCII letters; the part before "-" is not two bytes either.
      {"Ção-Coisas", {{"C1"}}, "Çã", "Coisas", ""},
      {"X", {{}}, "X", "X", ""},
      {"Pr-Produtos", {{"Pr", "  "}}, "Pr", "Produtos", ""},
  };
  for (const auto& c : cases) {
    Rows rows = c.first_row;
    rows.push_back({"Código", "Título", "Nível"});
    rows.push_back({"", "sem código", ""});
    auto wb = workbook({{c.sheet, rows}});
    ASSERT_TRUE(validate_secclass(wb, {c.sheet}).is_valid) << c.sheet;
    auto conv = convert_secclass_sheets(wb, {c.sheet});
    ASSERT_EQ(conv.tree.size(), 1u) << c.sheet;
    const auto* node = conv.tree.get(c.code);
    ASSERT_NE(node, nullptr) << c.sheet;
    EXPECT_EQ(node->title(), c.title) << c.sheet;
    EXPECT_EQ(node->description(), c.description) << c.sheet;
    EXPECT_EQ(conv.stats.tables_processed, 1u);
    EXPECT_EQ(conv.stats.rows_processed, 0u);
  }
}

TEST(SecclassConversion, RowsInAnyOrderAndIntermediates) {
  // Co_20_10 before Co_20: the intermediate gets its title later and the tree is complete.
  auto wb = workbook({{"Co-Complexos", table("Co", "Complexos",
                                             {{"Co_20_10", "b", "3"},
                                              {"Co_20", "a", "2"},
                                              {"Código", "Título", "Nível"},
                                              {"Co", "Outro título", "1"}})}});
  auto conv = convert_secclass_sheets(wb, {"Co-Complexos"});
  EXPECT_EQ(conv.tree.size(), 3u);
  EXPECT_EQ(conv.stats.intermediate_nodes_created, 1u);
  EXPECT_EQ(conv.stats.rows_processed, 3u);
  EXPECT_EQ(reachable(conv.tree), (std::set<std::string>{"Co", "Co_20", "Co_20_10"}));
  EXPECT_EQ(conv.tree.get("Co_20")->title(), "a");
  // A row with the table's own code replaces the table title.
  EXPECT_EQ(conv.tree.get("Co")->title(), "Outro título");

  // Co_20_10_60 then Co_20_10 with no Co_20 row: nothing below Co is reachable.
  wb = workbook({{"Co-Complexos",
                  table("Co", "Complexos", {{"Co_20_10_60", "c", "4"}, {"Co_20_10", "b", "3"}})}});
  conv = convert_secclass_sheets(wb, {"Co-Complexos"});
  EXPECT_EQ(conv.tree.size(), 4u);
  EXPECT_EQ(conv.stats.intermediate_nodes_created, 2u);
  EXPECT_EQ(reachable(conv.tree), (std::set<std::string>{"Co"}));
  EXPECT_EQ(test::child_codes(conv.tree, "Co_20_10"), (test::Codes{"Co_20_10_60"}));
  EXPECT_EQ(conv.tree.get("Co_20_10")->title(), "b");
  EXPECT_FALSE(conv.tree.get("Co_20")->title());
}

TEST(SecclassConversion, EmptySegmentsMakeNoOwnNode) {
  auto wb = workbook({{"Co-Complexos", table("Co", "Complexos",
                                             {{"Co__20", "duplo", "2"}, {"Co_20_", "fim", "3"}})}});
  ASSERT_TRUE(validate_secclass(wb, {"Co-Complexos"}).is_valid);
  auto conv = convert_secclass_sheets(wb, {"Co-Complexos"});
  EXPECT_EQ(conv.tree.size(), 2u);  // Co and Co_20
  EXPECT_FALSE(conv.tree.contains("Co__20"));
  EXPECT_FALSE(conv.tree.get("Co_20")->title());
  // "Co_20_" is listed under Co_20 without a node of its own: Co_20 keeps a Children element.
  EXPECT_TRUE(conv.tree.has_child(*conv.tree.get("Co_20"), "Co_20_"));
  EXPECT_TRUE(conv.tree.get("Co_20")->has_children());
  EXPECT_EQ(test::child_codes(conv.tree, "Co_20"), test::Codes{});
  EXPECT_EQ(conv.stats.intermediate_nodes_created, 1u);
  EXPECT_EQ(conv.stats.rows_processed, 2u);
}

TEST(SecclassConversion, SheetsSharingATableCodeKeepFirstTitle) {
  auto wb = workbook({
      {"Co-A", table("Co", "Primeiro", {{"Co_10", "x", "2"}})},
      {"Co-B", table("Co", "Segundo - com descrição", {{"Co_20", "y", "2"}})},
  });
  auto conv = convert_secclass_sheets(wb, {"Co-A", "Co-B"});
  EXPECT_EQ(conv.tree.get("Co")->title(), "Primeiro");
  EXPECT_EQ(conv.tree.get("Co")->description(), "com descrição");
  EXPECT_EQ(test::child_codes(conv.tree, "Co"), (test::Codes{"Co_10", "Co_20"}));
  EXPECT_EQ(conv.stats.tables_processed, 2u);
  ASSERT_EQ(conv.sheets.size(), 2u);
  EXPECT_EQ(conv.sheets[1].rows, 1u);
}

TEST(SecclassConversion, SheetGoneOrHeaderGoneFails) {
  auto wb = workbook({{"Co-X", {{"Co", "x"}, {"Código", "Titulo SECClasS", "Nível"}, {"a"}}},
                      {"Co-Curta", {{"Co", "x"}}}});
  try {
    convert_secclass_sheets(wb, {"Co-Curta", "Ss-Nada"});
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Folha não encontrada: Ss-Nada");
  }
  try {
    convert_secclass_sheets(wb, {"Co-X"});
    ADD_FAILURE() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(),
              "Coluna não encontrada: Cabeçalho SECClasS V2 (Código/Título/Nível) em falta na "
              "folha 'Co-X'");
  }
}

// Everything validation and conversion report and build, as text, for comparing two runs.
// The conversion leaves out the sheets without a header, which it refuses.
// Every node with its texts and children, in the order made, and the rows converted.
std::string conversion_text(const SecclassConversion& conv) {
  std::string out;
  for (const auto& node : conv.tree.nodes()) {
    out += std::string(node.code()) + '|' + std::string(node.title().value_or("-")) + '|' +
           std::string(node.description()) + '>';
    for (const auto& child : conv.tree.children(node)) out += std::string(child.code()) + ',';
    out += '\n';
  }
  return out + std::to_string(conv.stats.rows_processed);
}

std::string run_text(const LoadedWorkbook& wb, const std::vector<std::string>& sheets) {
  std::string out;
  for (const auto& issue : validate_secclass(wb, sheets).issues)
    out += issue.sheet + ':' + std::to_string(issue.row.value_or(0)) + ' ' + issue.message + '\n';
  std::vector<std::string> with_header;
  for (const auto& name : sheets)
    if (name != "Sem-Cabecalho") with_header.push_back(name);
  return out + conversion_text(convert_secclass_sheets(wb, with_header));
}

TEST(SecclassConversion, DroppingUnreadCellsChangesNothingReported) {
  const std::vector<std::string> sheets = {"Co-Complexos", "Pr-Produtos", "Sem-Cabecalho", "Curta",
                                           "Co-Complexos"};
  auto wb = workbook({
      // The header away from the first columns, with columns before, between and after.
      {"Co-Complexos",
       {{"Co", "Complexos - conjuntos", "nota"},
        {"Nota", "Código", "Nível", "Título", "Outra"},
        {"n1", "Co_10", "2", "Dez", "o1"},
        {"n2", "Co_10_20", "3", "", "o2"},
        {"", "Co 30", "2", "Trinta"},
        {"n4", "", "", "sem código", "o4"},
        {"n5", "Co_10", "", "de novo"},
        {"só notas", "", "", "", "e outra"}}},
      {"Pr-Produtos", table("Pr", "Produtos", {{"Pr_10", "x", "2", "extra"}, {"Pr_10_5"}})},
      {"Sem-Cabecalho", {{"Sc", "Nada"}, {"A", "B"}, {"Sc_1", "x"}}},
      {"Curta", {{"Cu", "Curta"}, {"Código", "Título", "Nível"}}},
      // A second sheet of a name: the conversion reads the first only, so must this.
      {"Co-Complexos", table("Co", "Outro", {{"Co_99", "y", "2"}})},
  });
  const std::string before = run_text(wb, sheets);
  const auto cells_before = wb.sheets[0].data.stored_cell_count();
  drop_unread_secclass_cells(wb, sheets);
  EXPECT_LT(wb.sheets[0].data.stored_cell_count(), cells_before);
  EXPECT_EQ(run_text(wb, sheets), before);
  // The sheet the header check fails on keeps its cells; so does the shadowed second sheet.
  EXPECT_EQ(wb.sheets[2].data.cell(2, 1), "x");
  EXPECT_EQ(wb.sheets[4].data.cell(2, 2), "2");
}

// A conversion that gives back each sheet's cells as it reads them builds the same tree: across
// the points where it releases rows (every 65,536), with a sheet listed twice (read twice, so
// kept) and one of a name that a later sheet shares (only the first is read).
TEST(SecclassConversion, ReleasingCellsWhileReadingBuildsTheSameTree) {
  Rows big_items;
  for (int i = 0; i < 140'000; ++i) {
    const std::string group = "Lg_" + std::to_string(i / 1000);
    if (i % 1000 == 0) big_items.push_back({group, "Grupo " + std::to_string(i / 1000)});
    big_items.push_back(
        {group + '_' + std::to_string(i), i % 5 ? "Item " + std::to_string(i) : ""});
  }
  const auto make = [&] {
    return workbook({{"Lg-Grande", table("Lg", "Grande - muitas linhas", big_items)},
                     {"Co-Complexos", table("Co", "Complexos", {{"Co_10", "Dez"}, {"Co_10_5"}})},
                     {"Pr-Produtos", table("Pr", "Produtos", {{"Pr_10", "x"}, {"Lg_1", "y"}})},
                     {"Lg-Grande", table("Lg", "Sombra", {{"Lg_x", "nunca lida"}})}});
  };
  const std::vector<std::vector<std::string>> runs = {
      {"Lg-Grande", "Co-Complexos", "Pr-Produtos"},
      {"Pr-Produtos", "Lg-Grande", "Co-Complexos", "Lg-Grande"},
      {"Lg-Grande", "Lg-Grande"},
  };
  for (const auto& sheets : runs) {
    const LoadedWorkbook kept = make();
    LoadedWorkbook released = make();
    const std::string expected = conversion_text(convert_secclass_sheets(kept, sheets));
    EXPECT_EQ(conversion_text(convert_secclass_sheets_releasing(released, sheets)), expected)
        << sheets.size() << " sheets from " << sheets.front();
    // A sheet converted once gave back its rows; the shadowed one was not touched.
    const bool twice = std::count(sheets.begin(), sheets.end(), "Lg-Grande") == 2;
    EXPECT_EQ(released.sheets[0].data.cell(70'000, 0), twice ? big_items[70'000 - 2][0] : "");
    EXPECT_EQ(released.sheets[3].data.cell(2, 0), "Lg_x");
  }
}

TEST(SecclassCodes, PatternAndHeaderWords) {
  for (auto code : {"Co", "Co_20_10", "ss_25", "_", "A1_b2"})
    EXPECT_TRUE(is_valid_secclass_code(code)) << code;
  for (auto code : {"", "Co_20.10", "Co-20", "Co 20", "Çó_10", "Co_20\n"})
    EXPECT_FALSE(is_valid_secclass_code(code)) << code;
  for (auto word : {"Código", "CÓDIGO", "codigo", "Code", "ID", "NaN"})
    EXPECT_TRUE(is_secclass_header_word(word)) << word;
  for (auto word : {"Códigos", "wbs", "Nível", "Co"})
    EXPECT_FALSE(is_secclass_header_word(word)) << word;
}

// The published tables (July 2025 edition): the thirteen table sheets in tab order.
TEST(SecclassPublished, ThirteenTablesConvertCompletely) {
  KALVO_REQUIRE_PUBLISHED_SECCLASS();
  const auto wb = read_workbook(test::published_secclass_path().string());
  std::vector<std::string> tables;
  for (const auto& sheet : wb.sheets) {
    if (has_secclass_prefix(sheet.name)) tables.push_back(sheet.name);
  }
  ASSERT_EQ(tables.size(), 13u);

  const auto validation = validate_secclass(wb, tables);
  EXPECT_TRUE(validation.is_valid)
      << validation.issues.size()
      << " issues, first: " << (validation.issues.empty() ? "" : validation.issues[0].message);
  const auto conv = convert_secclass_sheets(wb, tables);
  // The file's own history lists 13 tables and 17411 terms; no intermediate is needed.
  EXPECT_EQ(conv.stats.tables_processed, 13u);
  EXPECT_EQ(conv.stats.rows_processed, 17411u);
  EXPECT_EQ(conv.stats.intermediate_nodes_created, 0u);
  EXPECT_EQ(conv.tree.size(), 17424u);

  const std::vector<std::string> codes = {"Co", "En", "Ac", "SL", "EF", "Ss", "Pr",
                                          "Ma", "FI", "PM", "Ro", "TE", "Zz"};
  std::set<std::string> tops;
  for (const auto& node : conv.tree.nodes()) {
    if (node.code().find_first_of("_.") == std::string::npos) tops.emplace(node.code());
  }
  EXPECT_EQ(tops, std::set<std::string>(codes.begin(), codes.end()));
  EXPECT_EQ(reachable(conv.tree).size(), conv.tree.size());
  EXPECT_EQ(conv.tree.get("Co")->title(), "Complexos");
  EXPECT_EQ(conv.tree.get("Co")->description(), "conjuntos de edifícios, como complexo ou campus");
  EXPECT_EQ(conv.tree.get("SL")->title(), "Espaços e Locais");
  EXPECT_EQ(conv.tree.get("SL")->description(), "");

  // The all-tables sheet and the introduction are no tables: their row 2 is no header.
  const auto others = validate_secclass(wb, {"Todas_Tabelas", "Introdução"});
  ASSERT_EQ(others.issues.size(), 2u);
  EXPECT_EQ(others.issues[0].issue_type, IssueType::MissingColumn);
  EXPECT_EQ(others.issues[1].issue_type, IssueType::MissingColumn);
  EXPECT_EQ(others.issues[1].row, 2u);
}

}  // namespace
}  // namespace kalvo
