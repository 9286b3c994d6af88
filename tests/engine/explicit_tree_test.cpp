// A custom workbook whose system sheet says its structure is explicit: the tree is the rows'
// parents, in row order, with texts kept as written.
#include <gtest/gtest.h>

#include "engine/custom_converter.hpp"
#include "engine/system_sheet.hpp"
#include "engine/xml_writer.hpp"
#include "support/expect_issues.hpp"
#include "support/memory_workbook.hpp"

namespace kalvo {
namespace {

using test::Rows;

const SystemMetadata kMetadata{"S", "1", {2025, 1, 2}, "", ""};
const std::vector<std::string> kHeader = {"codigo",    "titulo", "parent",
                                          "descricao", "tipo",   "disponibilidade"};

LoadedWorkbook with_system(const Rows& data, const Rows& system) {
  Rows rows = {kHeader};
  rows.insert(rows.end(), data.begin(), data.end());
  return test::workbook_of({{"Classificacao", rows}, {"Sistema", system}}, "t.xlsx");
}

const Rows kExplicit = {{"Nome", "Sys"}, {"Estrutura", "explícita"}};

// The items as the document lists them: depth, ID, Name, Description, one per line.
std::string outline(const ClassificationTree& tree) {
  std::string out;
  std::function<void(const ClassificationNode&, int)> walk = [&](const ClassificationNode& n,
                                                                 int depth) {
    out += std::string(2 * depth, ' ') + "[" + std::string(n.code()) + "|" + std::string(n.name()) +
           "|" + std::string(n.description()) + "]\n";
    for (const auto& child : tree.children(n)) walk(child, depth + 1);
  };
  for (uint32_t root : tree.roots()) walk(tree.nodes()[root], 0);
  return out;
}

TEST(ExplicitTree, RootsAndChildrenInRowOrderWithoutPrefixNodes) {
  const auto wb = with_system({{"Ss_25", "Paredes", "", "", "", ""},
                               {"0.0", "Geral", "", "", "", ""},
                               {"73887/10", "", "Ss_25", "dez", "", "ModelElement"},
                               {"73887/2", "", "Ss_25", "dois", "", ""},
                               {"B", "b", "0.0", "", "", "Zone"},
                               {"A", "a", "0.0", "", "", ""}},
                              kExplicit);
  ASSERT_TRUE(validate_custom(wb).is_valid);
  const auto tree = convert_custom(wb);
  EXPECT_EQ(tree.size(), 6u);  // no node for "Ss" or "0"
  EXPECT_EQ(outline(tree),
            "[Ss_25|Paredes|]\n  [73887/10||dez]\n  [73887/2||dois]\n[0.0|Geral|]\n  [B|b|]\n"
            "  [A|a|]\n");
  const std::string xml = write_classification_xml(tree, kMetadata);
  // Top level and children as given, not in natural order; an empty name stays empty.
  EXPECT_LT(xml.find("<ID>Ss_25</ID>"), xml.find("<ID>0.0</ID>"));
  EXPECT_LT(xml.find("<ID>73887/10</ID>"), xml.find("<ID>73887/2</ID>"));
  EXPECT_LT(xml.find("<ID>B</ID>"), xml.find("<ID>A</ID>"));
  EXPECT_NE(xml.find("<ID>73887/10</ID>\n              <Name></Name>\n              "
                     "<Description>dez</Description>\n              "
                     "<Availability>ModelElement</Availability>\n"),
            std::string::npos)
      << xml;
}

TEST(ExplicitTree, TextsAreKeptAsWritten) {
  const auto wb = with_system({{"A", "SUBSTRUCTURE    ", "", " linha um\nlinha dois ", "", ""},
                               {"A10", "  Foundations", "A", "\n", "", ""}},
                              kExplicit);
  ASSERT_TRUE(validate_custom(wb).is_valid);
  const auto tree = convert_custom(wb);
  EXPECT_EQ(tree.get("A")->name(), "SUBSTRUCTURE    ");
  EXPECT_EQ(tree.get("A")->description(), " linha um\nlinha dois ");
  EXPECT_EQ(tree.get("A10")->name(), "  Foundations");
  EXPECT_EQ(tree.get("A10")->description(), "\n");
}

TEST(ExplicitTree, ColumnsInAnyOrder) {
  const auto wb = test::workbook_of(
      {{"Classificacao", {{"titulo", "pai", "codigo"}, {"Raiz", "", "R"}, {"Filho", "R", "R.1"}}},
       {"Sistema", kExplicit}},
      "t.xlsx");
  ASSERT_TRUE(validate_custom(wb).is_valid);
  const auto tree = convert_custom(wb);
  EXPECT_EQ(outline(tree), "[R|Raiz|]\n  [R.1|Filho|]\n");
}

TEST(ExplicitTree, ValidationOfAnExplicitTree) {
  const auto wb = with_system({{"1", "", "", "", "", ""},
                               {"1.1", "x", "9", "", "", ""},
                               {"1.2", "x", "1", "", "", "Zona"},
                               {"1", "y", "", "", "", ""}},
                              kExplicit);
  // An empty title passes; the implied parent is not enough, a parent is a row's code.
  test::expect_issues_on(
      validate_custom(wb), "Classificacao",
      {{IssueType::InvalidCode,
        "Linha 4: disponibilidade 'Zona' inválida (use ModelElement, Zone ou None).", 4},
       {IssueType::DuplicateCode, "Código duplicado: '1'.", 5},
       {IssueType::InvalidCode, "Linha 3: parent '9' do código '1.1' não existe.", 3}});
}

TEST(ExplicitTree, WithoutTheStructureRowEveryRuleHolds) {
  const Rows data = {
      {"2.1", "b", "", "", "", ""}, {"2", "a", "", "", "", ""}, {"1", "", "", "", "", ""}};
  Rows rows = {kHeader};
  rows.insert(rows.end(), data.begin(), data.end());
  const auto plain = test::workbook_of({{"Classificacao", rows}}, "t.xlsx");
  for (const Rows& system : {Rows{}, Rows{{"Nome", "Sys"}}, Rows{{"Estrutura", "implícita"}},
                             Rows{{"x", "explícita"}}}) {
    const auto wb = with_system(data, system);
    EXPECT_FALSE(read_system_sheet(wb).explicit_tree);
    const auto a = validate_custom(wb), b = validate_custom(plain);
    ASSERT_EQ(a.issues.size(), 1u);  // the missing title of row 4
    EXPECT_EQ(a.issues[0].message, b.issues[0].message);
  }
}

TEST(SystemSheet, LabelsInEitherLanguageAndValuesAsWritten) {
  struct Case {
    Rows rows;
    SystemSheet expected;
  };
  const Case cases[] = {
      {{{"Nome", " CCS "},
        {"Versão", "R1"},
        {"Data da edição", "2017-06-21"},
        {"Descrição", ""},
        {"Fonte", "http://x"},
        {"Estrutura", "Explícita"}},
       {true, " CCS ", "R1", EditionDate{2017, 6, 21}, "", "http://x"}},
      {{{"Name", "N"}, {"Edition date", "2019-8-3 00:00:00"}, {"STRUCTURE", "explicit"}},
       {true, "N", std::nullopt, EditionDate{2019, 8, 3}, std::nullopt, std::nullopt}},
      {{{"Edition date", "ontem"}, {"Outro", "x"}}, {}},
  };
  for (const auto& c : cases) {
    const auto got = read_system_sheet(
        test::workbook_of({{"Classificacao", {{"code", "title"}}}, {"System", c.rows}}, "t"));
    EXPECT_EQ(got.explicit_tree, c.expected.explicit_tree);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.edition_version, c.expected.edition_version);
    EXPECT_EQ(got.edition_date, c.expected.edition_date);
    EXPECT_EQ(got.description, c.expected.description);
    EXPECT_EQ(got.source, c.expected.source);
  }
}

}  // namespace
}  // namespace kalvo
