#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/registry.hpp"
#include "commands/result_json.hpp"
#include "state/app_state.hpp"
#include "support/bspt_fixture.hpp"
#include "support/command_test.hpp"
#include "support/invoke.hpp"
#include "support/memory_workbook.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"
#include "support/tree_view.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::commands {
namespace {

using test::Rows;

// Commands run in-process against a workbook put into the state as a load would leave it.
class ConvertCommands : public test::CommandTest {
 protected:
  ConvertCommands() : CommandTest(register_convert_commands) {}

  void load(const test::NamedRows& sheets) {
    state_.write()->workbook =
        std::make_shared<const LoadedWorkbook>(test::workbook_of(sheets, "book.xlsx"));
  }

  // Puts one node into every stored tree, to see which ones a command replaces or empties.
  void seed_trees() {
    auto old = [] {
      ClassificationTree tree;
      tree.get_or_create("OLD");
      return std::make_shared<const ClassificationTree>(std::move(tree));
    };
    auto guard = state_.write();
    guard->secclass_tree = old();
    guard->wbs_tree = old();
    guard->custom_tree = old();
  }
  size_t stored(TreeSnapshot AppState::*slot) {
    const TreeSnapshot tree = (*state_.read()).*slot;
    return tree ? tree->size() : 0;
  }
};

Json secclass_args(std::vector<std::string> names) {
  return {{"options", {{"sheet_names", names}}}};
}
Json wbs_args(std::string sheet, bool informatives, bool examples) {
  return {{"sheetName", sheet},
          {"options", {{"include_informatives", informatives}, {"include_examples", examples}}}};
}

const Rows kCo = {{"Co", "Complexos - conjuntos"},
                  {"Código", "Título", "Nível"},
                  {"Co_10", "Complexos administrativos", "2"},
                  {"Co_10_10", "Complexos de escritórios", "3"}};
const Rows kWbs = {{"v01"},
                   {"", "Sistema WBS"},
                   {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO", "UNIDADES"},
                   {"1", "01", "G", "ESTALEIRO"},
                   {"2", "01.01", "A", "MONTAGEM"},
                   {"3", "", "I", "Montar", "vg"}};
const Rows kCustom = {
    {"codigo", "titulo", "parent"}, {"1", "Um"}, {"1.1", "Um um", "1"}, {"2", "Dois", "1"}};

TEST_F(ConvertCommands, NoWorkbookIsAnError) {
  EXPECT_EQ(err("convert_secclass", secclass_args({})), "Nenhum ficheiro Excel carregado");
  EXPECT_EQ(err("convert_wbs", wbs_args("S", true, true)), "Nenhum ficheiro Excel carregado");
  EXPECT_EQ(err("process_personalizado_excel"), "Nenhum ficheiro Excel carregado");
}

TEST_F(ConvertCommands, SecclassResultShapeAndStore) {
  load({{"Co-Complexos", kCo}});
  seed_trees();
  auto result = ok("convert_secclass", secclass_args({"Co-Complexos"}));
  EXPECT_EQ(result.dump(),
            R"({"node_count":3,"validation":{"is_valid":true,"issues":[]},)"
            R"("stats":{"tables_processed":1,"rows_processed":2,"intermediate_nodes_created":0}})");
  {
    auto guard = state_.read();
    EXPECT_EQ(guard->secclass_tree->size(), 3u);
    EXPECT_EQ(guard->secclass_tree->get("Co")->description(), "conjuntos");
  }
  EXPECT_EQ(stored(&AppState::wbs_tree), 1u);
  EXPECT_EQ(stored(&AppState::custom_tree), 1u);

  // An empty selection stores an empty tree.
  EXPECT_EQ(ok("convert_secclass", secclass_args({})).dump(),
            R"({"node_count":0,"validation":{"is_valid":true,"issues":[]},)"
            R"("stats":{"tables_processed":0,"rows_processed":0,"intermediate_nodes_created":0}})");
  EXPECT_EQ(stored(&AppState::secclass_tree), 0u);
}

TEST_F(ConvertCommands, SecclassValidationFailureEmptiesTree) {
  load({{"Co-Complexos", kCo}});
  seed_trees();
  auto result = ok("convert_secclass", secclass_args({"Nada", "Co-Complexos", "Co-Complexos"}));
  EXPECT_EQ(
      result.dump(),
      R"({"node_count":0,"validation":{"is_valid":false,"issues":[)"
      R"({"issue_type":"ReadError","message":"Folha 'Nada' não encontrada","sheet":"Nada","row":null},)"
      R"({"issue_type":"DuplicateCode","message":"Código duplicado: 'Co_10'","sheet":"Co-Complexos","row":3},)"
      R"({"issue_type":"DuplicateCode","message":"Código duplicado: 'Co_10_10'","sheet":"Co-Complexos","row":4}]},)"
      R"("stats":{"tables_processed":0,"rows_processed":0,"intermediate_nodes_created":0}})");
  EXPECT_EQ(stored(&AppState::secclass_tree), 0u);
  EXPECT_EQ(stored(&AppState::wbs_tree), 1u);
}

TEST_F(ConvertCommands, WbsResultShapeStoreAndFailure) {
  load({{"WBS", kWbs},
        {"Curta", {{"v"}, {"s"}, {"NÍVEL", "WBS", "TIPO", "TÍTULO"}}},
        {"Outra", {{"v"}, {"s"}, {"a", "b"}, {"c"}}}});
  seed_trees();
  EXPECT_EQ(ok("convert_wbs", wbs_args("WBS", true, false)).dump(),
            R"({"node_count":3,"validation":{"is_valid":true,"issues":[]},"bspt_detected":true,)"
            R"("system_name":"Sistema WBS","stats":{"groups":1,"articles":1,)"
            R"("informatives_created":1,"examples_created":0}})");
  {
    auto guard = state_.read();
    EXPECT_EQ(guard->wbs_tree->get("01.01.XXI10")->description(),
              "Descrição\nMontar\n\nUnidades: vg");
  }
  EXPECT_EQ(stored(&AppState::secclass_tree), 1u);

  EXPECT_EQ(
      ok("convert_wbs", wbs_args("Curta", true, true)).dump(),
      R"({"node_count":0,"validation":{"is_valid":false,"issues":[{"issue_type":"EmptySheet",)"
      R"("message":"Folha 'Curta' vazia ou sem dados","sheet":"Curta","row":null}]},)"
      R"("bspt_detected":true,"system_name":null,"stats":{"groups":0,"articles":0,)"
      R"("informatives_created":0,"examples_created":0}})");
  EXPECT_EQ(stored(&AppState::wbs_tree), 0u);

  auto missing = ok("convert_wbs", wbs_args("Outra", true, true));
  EXPECT_EQ(missing["bspt_detected"], false);
  EXPECT_EQ(missing["validation"]["issues"][0]["row"], 3);
  EXPECT_EQ(missing["validation"]["issues"][0]["issue_type"], "MissingColumn");
}

TEST_F(ConvertCommands, CustomResultShapeStoreAndFailure) {
  load({{"Leia-me", {{"x"}}}, {" Classificacao ", kCustom}});
  seed_trees();
  EXPECT_EQ(ok("process_personalizado_excel").dump(),
            R"({"node_count":3,"validation":{"is_valid":true,"issues":[]}})");
  EXPECT_EQ(stored(&AppState::custom_tree), 3u);
  EXPECT_EQ(stored(&AppState::secclass_tree), 1u);

  load({{"Classificacao", {{"codigo", "titulo"}, {"", "sem código"}}}});
  EXPECT_EQ(
      ok("process_personalizado_excel").dump(),
      R"({"node_count":0,"validation":{"is_valid":false,"issues":[{"issue_type":"InvalidCode",)"
      R"("message":"Linha 2: código em falta.","sheet":"Classificacao","row":2}]}})");
  EXPECT_EQ(stored(&AppState::custom_tree), 0u);
}

TEST_F(ConvertCommands, ArgumentErrorsUseTheBridgeTexts) {
  load({{"Co-Complexos", kCo}, {"WBS", kWbs}});
  seed_trees();
  const std::string s = "invalid args `options` for command `convert_secclass`: ";
  EXPECT_EQ(err("convert_secclass"), s + "command convert_secclass missing required key options");
  EXPECT_EQ(err("convert_secclass", {{"options", nullptr}}),
            s + "invalid type: null, expected struct SecclassConvertOptions");
  EXPECT_EQ(err("convert_secclass", {{"options", "Co"}}),
            s + "invalid type: string \"Co\", expected struct SecclassConvertOptions");
  EXPECT_EQ(err("convert_secclass", {{"options", Json::object()}}),
            s + "missing field `sheet_names`");
  EXPECT_EQ(err("convert_secclass", {{"options", {{"sheet_names", "Co"}}}}),
            s + "invalid type: string \"Co\", expected a sequence");
  EXPECT_EQ(err("convert_secclass", {{"options", {{"sheet_names", {"Co", 5}}}}}),
            s + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(err("convert_secclass", {{"options", Json::array()}}),
            s + "invalid length 0, expected struct SecclassConvertOptions with 1 element");
  EXPECT_EQ(err("convert_secclass", {{"options", Json::parse(R"([[], 1])")}}),
            s + "invalid length 2, expected fewer elements in array");
  // The array form and unknown keys are accepted.
  EXPECT_EQ(
      ok("convert_secclass", {{"options", Json::parse(R"([["Co-Complexos"]])")}})["node_count"], 3);
  EXPECT_EQ(
      ok("convert_secclass",
         {{"options", {{"x", 1}, {"sheet_names", Json::array({"Co-Complexos"})}}}})["node_count"],
      3);

  const std::string w = "invalid args `options` for command `convert_wbs`: ";
  EXPECT_EQ(err("convert_wbs", {{"options", Json::object()}}),
            "invalid args `sheetName` for command `convert_wbs`: command convert_wbs missing "
            "required key sheetName");
  EXPECT_EQ(err("convert_wbs", {{"sheetName", 3}}),
            "invalid args `sheetName` for command `convert_wbs`: invalid type: integer `3`, "
            "expected a string");
  EXPECT_EQ(
      err("convert_wbs", {{"sheetName", "WBS"}, {"options", {{"include_informatives", true}}}}),
      w + "missing field `include_examples`");
  // Fields are decoded in the object's own order, before missing ones are reported.
  EXPECT_EQ(err("convert_wbs", {{"sheetName", "WBS"}, {"options", {{"include_examples", 1}}}}),
            w + "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(err("convert_wbs", {{"sheetName", "WBS"}, {"options", Json::array({true})}}),
            w + "invalid length 1, expected struct WbsConvertOptions with 2 elements");
  EXPECT_EQ(
      ok("convert_wbs", {{"sheetName", "WBS"},
                         {"options", Json::array({false, true})}})["stats"]["examples_created"],
      1);

  // None of the refused calls touched the state.
  EXPECT_EQ(stored(&AppState::custom_tree), 1u);
}

TEST_F(ConvertCommands, PoisonedLockIsReported) {
  load({{"Co-Complexos", kCo}});
  try {
    auto guard = state_.write();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(err("convert_secclass", secclass_args({"Co-Complexos"})),
            "poisoned lock: another task failed inside");
  EXPECT_EQ(err("convert_wbs", wbs_args("WBS", true, true)),
            "poisoned lock: another task failed inside");
  EXPECT_EQ(err("process_personalizado_excel"), "poisoned lock: another task failed inside");
}

TEST_F(ConvertCommands, ConversionsRunInParallel) {
  load({{"Co-Complexos", kCo}, {"WBS", kWbs}, {"Classificacao", kCustom}});
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Outcome o;
        switch ((t + i) % 3) {
          case 0:
            o = run("convert_secclass", secclass_args({"Co-Complexos"}));
            break;
          case 1:
            o = run("convert_wbs", wbs_args("WBS", i % 2 == 0, true));
            break;
          default:
            o = run("process_personalizado_excel");
        }
        if (!o.ok || !o.value["validation"]["is_valid"].get<bool>()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(stored(&AppState::secclass_tree), 3u);
  EXPECT_EQ(stored(&AppState::custom_tree), 3u);
}

// The bSPT fixture written as a workbook, read by the real reader, converted by the command.
TEST(ConvertCommandsOnFiles, WbsFixtureWorkbook) {
  test::FixtureSheet sheet{test::BsptFixture::kSheet, {}};
  for (const auto& r : test::BsptFixture::rows()) {
    test::FixtureRow cells;
    for (const auto& text : r) cells.push_back(text.empty() ? test::FixtureCell() : text);
    sheet.rows.push_back(std::move(cells));
  }
  const auto path = test::fixture_dir() / "bspt-fixture.xlsx";
  test::write_xlsx(path, {{"_Listas", {{"G"}, {"A"}, {"I"}}}, sheet});

  Registry registry;
  register_excel_commands(registry);
  register_convert_commands(registry);
  SharedAppState state(make_app_state({2025, 1, 1}));
  auto loaded = run_command(registry, state, "load_excel_file", {{"path", path.string()}});
  ASSERT_TRUE(loaded.ok) << loaded.error;

  struct Case {
    bool informatives, examples;
    int nodes, informatives_created, examples_created;
  };
  for (const Case& c : {Case{false, false, 9, 0, 0}, Case{true, false, 14, 5, 0},
                        Case{false, true, 15, 0, 6}, Case{true, true, 20, 5, 6}}) {
    auto o = run_command(registry, state, "convert_wbs",
                         wbs_args(test::BsptFixture::kSheet, c.informatives, c.examples));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value["node_count"], c.nodes);
    EXPECT_EQ(o.value["system_name"], test::BsptFixture::kSystem);
    EXPECT_EQ(o.value["stats"]["groups"], 4);
    EXPECT_EQ(o.value["stats"]["articles"], 3);
    EXPECT_EQ(o.value["stats"]["informatives_created"], c.informatives_created);
    EXPECT_EQ(o.value["stats"]["examples_created"], c.examples_created);
  }
  auto guard = state.read();
  ASSERT_TRUE(guard->wbs_tree && guard->wbs_tree->contains("01.01.01.XXI10"));
  EXPECT_EQ(guard->wbs_tree->get("01.01.01.XXI10")->description(),
            test::BsptFixture::montagem_text());
}

// The published SECClasS tables through `kalvo invoke`: the thirteen table sheets in tab order.
TEST(ConvertCommandsOnFiles, PublishedSecclassThroughInvoke) {
  KALVO_REQUIRE_PUBLISHED_SECCLASS();
  const auto path = test::published_secclass_path();
  auto first = test::invoke({test::request("load_excel_file", {{"path", path.string()}})});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(first[0].contains("ok")) << first[0].dump();
  std::vector<std::string> tables;
  for (const auto& summary : first[0]["ok"]) {
    if (summary["is_secclass_compatible"].get<bool>()) tables.push_back(summary["name"]);
  }
  ASSERT_EQ(tables.size(), 13u);
  EXPECT_EQ(tables.front(), "Co-Complexos");
  EXPECT_EQ(tables.back(), "Zz-CAD&Modelação");

  auto out = test::invoke(
      {test::request("load_excel_file", {{"path", path.string()}}),
       test::request("convert_secclass", secclass_args(tables)),
       test::request("convert_secclass", secclass_args({"Todas_Tabelas", "Co-Complexos"}))});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].dump(),
            R"({"ok":{"node_count":17424,"validation":{"is_valid":true,"issues":[]},)"
            R"("stats":{"tables_processed":13,"rows_processed":17411,)"
            R"("intermediate_nodes_created":0}}})");
  // The all-tables sheet has its header in row 1, so row 2 holds no SECClasS header.
  EXPECT_EQ(out[2]["ok"]["validation"]["issues"][0]["message"],
            "Cabeçalho SECClasS V2 não detectado em 'Todas_Tabelas'. Esperado: Código, Título, "
            "Nível na linha 2.");
  EXPECT_EQ(out[2]["ok"]["validation"]["issues"].size(), 1u);
}

// A parent cycle stored by the custom conversion still previews as a finite document.
TEST(ConvertCommandsOnFiles, CustomParentCycleStillWrites) {
  Registry registry;
  register_convert_commands(registry);
  register_export_commands(registry);
  SharedAppState state(make_app_state({2025, 1, 1}));
  state.write()->workbook = std::make_shared<const LoadedWorkbook>(test::workbook_of(
      {{"Classification",
        {{"code", "title", "parent"}, {"1.1", "Child"}, {"1", "Root", "1.1"}, {"7", "Self", "7"}}}},
      "c.xlsx"));
  auto converted = run_command(registry, state, "process_personalizado_excel", Json::object());
  ASSERT_TRUE(converted.ok) << converted.error;
  EXPECT_EQ(converted.value["node_count"], 3);
  auto preview = run_command(registry, state, "get_preview_xml",
                             {{"exportType", "Custom"}, {"maxChars", 1000000}});
  ASSERT_TRUE(preview.ok) << preview.error;
  const auto xml = preview.value.get<std::string>();
  EXPECT_NE(xml.find("<ID>1.1</ID>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ID>7</ID>"), std::string::npos) << xml;
  EXPECT_LT(xml.size(), 5000u);
}

}  // namespace
}  // namespace kalvo::commands
