#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "engine/xml_writer.hpp"
#include "state/app_state.hpp"
#include "support/command_test.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"

namespace kalvo::commands {
namespace {

constexpr const char* kNoTree = "Nenhum dado para pré-visualizar. Execute a conversão primeiro.";
constexpr const char* kStale =
    "A classificação foi convertida de novo: a árvore mostrada já não é a atual.";

struct Row {
  std::string code;
  std::string title;
};

// Nodes made and linked as the converters do, rows in the order given.
ClassificationTree tree_of(const std::vector<Row>& rows, char separator) {
  ClassificationTree tree;
  for (const auto& r : rows) {
    size_t created = 0;
    if (auto* node = tree.add_code(r.code, separator, created)) tree.set_title(*node, r.title);
  }
  return tree;
}

// The item IDs of a document, in the order written.
std::vector<std::string> document_ids(const std::string& xml) {
  std::vector<std::string> ids;
  static const std::regex id("<ID>([^<]*)</ID>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), id); it != std::sregex_iterator();
       ++it)
    ids.push_back((*it)[1]);
  return ids;
}

class TreeCommands : public test::CommandTest {
 protected:
  TreeCommands() : CommandTest(register_all_commands) {}

  void store(TreeSnapshot AppState::*slot, ClassificationTree tree) {
    auto guard = state_.write();
    (*guard).*slot = std::make_shared<const ClassificationTree>(std::move(tree));
  }
  std::string document(TreeSnapshot AppState::*slot) {
    const TreeSnapshot tree = (*state_.read()).*slot;
    return write_classification_xml(*tree, SystemMetadata{});
  }
  Json children(const char* kind, Json parent, uint64_t offset, uint64_t limit) {
    return ok("get_tree_children",
              {{"exportType", kind}, {"parent", parent}, {"offset", offset}, {"limit", limit}});
  }

  // Every item reached by paging each level `page` items at a time, in depth-first order;
  // checks on the way that each item's count of descendants is the number of items met
  // beneath it.
  std::vector<std::string> walk(const char* kind, size_t page) {
    std::vector<std::string> codes;
    walk_level(kind, nullptr, page, codes);
    return codes;
  }
  void walk_level(const char* kind, const Json& parent, size_t page,
                  std::vector<std::string>& codes) {
    for (uint64_t offset = 0;; offset += page) {
      const Json answer = children(kind, parent, offset, page);
      for (const Json& item : answer["items"]) {
        codes.push_back(item["code"]);
        const size_t before = codes.size();
        if (item["has_children"]) walk_level(kind, item["id"], page, codes);
        EXPECT_EQ(item["descendants"].get<size_t>(), codes.size() - before) << item["code"];
      }
      if (offset + page >= answer["total"].get<uint64_t>()) break;
    }
  }
  std::vector<std::string> search_codes(const char* kind, const std::string& query,
                                        uint64_t limit = 100) {
    std::vector<std::string> codes;
    const Json found =
        ok("search_tree", {{"exportType", kind}, {"query", query}, {"limit", limit}});
    for (const Json& item : found["items"]) codes.push_back(item["code"]);
    return codes;
  }
};

// Top-level items in table order and then naturally; children naturally, whatever order the
// rows came in; paged two at a time.
TEST_F(TreeCommands, PagesInTheDocumentsOrder) {
  store(&AppState::secclass_tree, tree_of({{"Zz", "CAD"},
                                           {"Co", "Complexos"},
                                           {"Co_20", "A"},
                                           {"Co_20_100", "C"},
                                           {"Co_20_20", "B"},
                                           {"Co_20_3", "A"},
                                           {"X", "extra"},
                                           {"Pr", "Produtos"}},
                                          '_'));
  store(&AppState::wbs_tree,
        tree_of({{"10", "dez"}, {"2", "dois"}, {"01", "um"}, {"01.10", "b"}, {"01.2", "a"}}, '.'));
  for (auto [kind, slot] :
       {std::pair{"SecClass", &AppState::secclass_tree}, std::pair{"Wbs", &AppState::wbs_tree}}) {
    for (size_t page : {1, 2, 1000}) {
      EXPECT_EQ(walk(kind, page), document_ids(document(slot))) << kind << " by " << page;
    }
  }
  const Json top = children("SecClass", nullptr, 0, 10);
  EXPECT_EQ(top["total"], 4);
  EXPECT_EQ(top["parent"], nullptr);
  EXPECT_EQ(top["items"][0], Json({{"id", 1},
                                   {"code", "Co"},
                                   {"title", "Complexos"},
                                   {"descendants", 4},
                                   {"has_children", true}}));
}

// The real trees: the published SECClasS tables (when present) and the bSPT template.
TEST_F(TreeCommands, RealTreesPageInTheDocumentsOrder) {
  struct Case {
    std::filesystem::path file;
    const char* kind;
    TreeSnapshot AppState::*slot;
  };
  std::vector<Case> cases = {
      {test::source_dir() / "templates" / "bspt-wbs-articulado-v01-2025.xlsx", "Wbs",
       &AppState::wbs_tree}};
  if (test::published_secclass_missing_reason().empty())
    cases.push_back({test::published_secclass_path(), "SecClass", &AppState::secclass_tree});
  for (const auto& c : cases) {
    ok("load_excel_file", {{"path", c.file.string()}});
    const Json d = ok("describe_workbook");
    if (std::string(c.kind) == "Wbs") {
      ok("convert_wbs",
         {{"sheetName", d["wbs_sheet"]},
          {"options", {{"include_informatives", true}, {"include_examples", true}}}});
    } else {
      ok("convert_secclass", {{"options", {{"sheet_names", d["secclass_tables"]}}}});
    }
    const auto ids = document_ids(document(c.slot));
    ASSERT_GT(ids.size(), 30u) << c.file;
    EXPECT_EQ(walk(c.kind, 1000), ids) << c.file;
  }
}

TEST_F(TreeCommands, SearchFoldsAccentsAndCaseInCodesAndTitles) {
  store(&AppState::custom_tree, tree_of({{"1", "Fundações"},
                                         {"1.1", "Pilares & vigas"},
                                         {"1.2", "LAJES pré-esforçadas"},
                                         {"2", "Coberturas"},
                                         {"2.1", "ﬁbra de vidro"}},
                                        '.'));
  struct Case {
    const char* query;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"fundacoes", {"1"}},
      {"FUNDAÇÕES", {"1"}},
      {"Fundaçoes", {"1"}},
      {"pre-esforcadas", {"1.2"}},
      {"lajes", {"1.2"}},
      {"vigas pilares", {"1.1"}},  // every word, in any order
      {"vigas lajes", {}},
      {"1.", {"1.1", "1.2"}},  // codes as well, in the document's order
      {"fibra", {"2.1"}},      // compatibility forms
      {"&", {"1.1"}},
      {"   ", {}},
      {"", {}},
      {"\n1", {"1", "1.1", "1.2", "2.1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(search_codes("Custom", c.query), c.codes) << c.query;
}

TEST_F(TreeCommands, SearchGivesEachMatchItsAncestorsAndCountsAllMatches) {
  store(&AppState::secclass_tree, tree_of({{"Ss", "Sistemas"},
                                           {"Ss_20", "Estruturais"},
                                           {"Ss_20_05", "Fundações"},
                                           {"Ss_20_10", "Fundações profundas"},
                                           {"Pr", "Produtos de fundação"}},
                                          '_'));
  const Json found =
      ok("search_tree", {{"exportType", "SecClass"}, {"query", "fundacoes"}, {"limit", 1}});
  EXPECT_EQ(found["total"], 2);
  ASSERT_EQ(found["items"].size(), 1u);
  EXPECT_EQ(found["items"][0]["code"], "Ss_20_05");
  std::vector<std::string> up;
  for (const Json& a : found["items"][0]["ancestors"]) up.push_back(a["code"]);
  EXPECT_EQ(up, (std::vector<std::string>{"Ss", "Ss_20"}));
  EXPECT_EQ(found["items"][0]["ancestors"][0]["descendants"], 3);
  EXPECT_TRUE(search_codes("SecClass", "fundacao", 0).empty());
  EXPECT_EQ(search_codes("SecClass", "fundac"),
            (std::vector<std::string>{"Ss_20_05", "Ss_20_10", "Pr"}));
}

TEST_F(TreeCommands, PagesAreBoundedAndOffsetsPastTheEndGiveNothing) {
  std::vector<Row> rows = {{"1", "um"}};
  for (int i = 1; i <= 1500; ++i) rows.push_back({"1." + std::to_string(i), "x"});
  store(&AppState::custom_tree, tree_of(rows, '.'));
  const Json top = children("Custom", nullptr, 0, 1);
  const Json first = children("Custom", top["items"][0]["id"], 0, 5000);
  EXPECT_EQ(first["total"], 1500);
  EXPECT_EQ(first["items"].size(), 1000u);
  EXPECT_EQ(first["items"][999]["code"], "1.1000");
  const Json rest = children("Custom", top["items"][0]["id"], 1000, 1000);
  EXPECT_EQ(rest["items"].size(), 500u);
  EXPECT_EQ(children("Custom", top["items"][0]["id"], 1500, 10)["items"], Json::array());
  EXPECT_EQ(children("Custom", nullptr, 0, 0)["items"], Json::array());
  EXPECT_EQ(ok("search_tree", {{"exportType", "Custom"}, {"query", "x"}, {"limit", 5000}})["items"]
                .size(),
            1000u);
}

// Ids name nodes of one stored tree; a page that holds them learns when that tree is gone.
TEST_F(TreeCommands, AGenerationTellsAReplacedTree) {
  store(&AppState::wbs_tree, tree_of({{"01", "a"}, {"01.01", "b"}}, '.'));
  const Json first = children("Wbs", nullptr, 0, 10);
  const uint64_t g = first["generation"];
  EXPECT_EQ(children("Wbs", nullptr, 0, 10)["generation"], g);  // the same tree, the same number
  EXPECT_EQ(
      ok("search_tree",
         {{"exportType", "Wbs"}, {"query", "b"}, {"limit", 1}, {"generation", g}})["generation"],
      g);

  store(&AppState::wbs_tree, tree_of({{"01", "a"}, {"01.01", "b"}}, '.'));
  EXPECT_EQ(err("get_tree_children",
                {{"exportType", "Wbs"}, {"parent", 0}, {"limit", 10}, {"generation", g}}),
            kStale);
  EXPECT_EQ(
      err("search_tree", {{"exportType", "Wbs"}, {"query", "b"}, {"limit", 1}, {"generation", g}}),
      kStale);
  const uint64_t next = children("Wbs", nullptr, 0, 10)["generation"];
  EXPECT_NE(next, g);
  // Another kind's tree has its own number.
  store(&AppState::custom_tree, tree_of({{"01", "a"}}, '.'));
  EXPECT_NE(children("Custom", nullptr, 0, 10)["generation"], next);
  EXPECT_EQ(children("Wbs", nullptr, 0, 10)["generation"], next);
}

TEST_F(TreeCommands, NoTreeUnknownIdsAndBadArguments) {
  for (const char* kind : {"SecClass", "Wbs", "Custom"}) {
    EXPECT_EQ(err("get_tree_children", {{"exportType", kind}, {"limit", 10}}), kNoTree);
    EXPECT_EQ(err("search_tree", {{"exportType", kind}, {"query", "a"}, {"limit", 10}}), kNoTree);
  }
  // Node 1 is in the tree but written nowhere: no parent lists it.
  ClassificationTree tree;
  tree.get_or_create("01");
  tree.get_or_create("02.01");
  store(&AppState::wbs_tree, std::move(tree));
  for (int id : {1, 2, 99})
    EXPECT_EQ(err("get_tree_children", {{"exportType", "Wbs"}, {"parent", id}, {"limit", 10}}),
              "Item desconhecido na árvore: " + std::to_string(id));
  EXPECT_EQ(err("get_tree_children", {{"exportType", "Wbs"}, {"parent", -1}, {"limit", 10}}),
            "invalid args `parent` for command `get_tree_children`: invalid value: integer `-1`, "
            "expected usize");
  EXPECT_EQ(err("search_tree", {{"exportType", "Wbs"}, {"limit", 10}}),
            "invalid args `query` for command `search_tree`: command search_tree missing "
            "required key query");
  EXPECT_EQ(err("get_tree_children", {{"exportType", "Wbs"}}),
            "invalid args `limit` for command `get_tree_children`: command get_tree_children "
            "missing required key limit");
}

// A custom tree can list a node under itself or among its own descendants; the pages end.
TEST_F(TreeCommands, LoopsOfParentsEnd) {
  ClassificationTree tree;
  auto& a = tree.get_or_create("A").first;
  auto& b = tree.get_or_create("A.B").first;
  tree.add_child(a, "A.B");
  tree.add_child(b, "A");
  tree.add_child(b, "A.B");
  store(&AppState::custom_tree, std::move(tree));
  const Json top = children("Custom", nullptr, 0, 10);
  ASSERT_EQ(top["items"].size(), 1u);
  EXPECT_EQ(top["items"][0]["descendants"], 1);
  const Json under = children("Custom", top["items"][0]["id"], 0, 10);
  ASSERT_EQ(under["items"].size(), 1u);
  EXPECT_EQ(under["items"][0]["code"], "A.B");
  EXPECT_EQ(search_codes("Custom", "a"), (std::vector<std::string>{"A", "A.B"}));
}

}  // namespace
}  // namespace kalvo::commands
