#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/registry.hpp"
#include "engine/sheet_summary.hpp"
#include "state/app_state.hpp"
#include "support/command_test.hpp"
#include "support/invoke.hpp"
#include "support/memory_workbook.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::commands {
namespace {

using test::Rows;

// Commands run against a state built in memory, as a load would leave it.
class ExcelCommands : public test::CommandTest {
 protected:
  ExcelCommands() : CommandTest(register_excel_commands) {}

  void load(const test::NamedRows& sheets) {
    LoadedWorkbook wb = test::workbook_of(sheets, "book.xlsx");
    std::vector<SheetSummary> summaries;
    for (const auto& sheet : wb.sheets)
      summaries.push_back(summarize_sheet(sheet.name, sheet.data));
    auto guard = state_.write();
    guard->workbook = std::make_shared<const LoadedWorkbook>(std::move(wb));
    guard->sheet_summaries = std::move(summaries);
  }
};

const Rows kWbs = {
    {"v01 12/2025"},
    {"", " ", "  WBS - ARTICULADO  ", "outro"},
    {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO", "UNIDADES"},
    {"1", "01", "G", "Estaleiro"},
    {"2", "01.01", "A", "Montagem"},
};

TEST_F(ExcelCommands, NothingLoaded) {
  EXPECT_EQ(ok("get_sheet_names"), Json::array());
  EXPECT_EQ(err("get_sheet_columns", {{"sheetName", "Co-Complexos"}}),
            "Folha 'Co-Complexos' não encontrada");
  for (const char* cmd : {"get_wbs_sheet_info", "get_wbs_sheet_columns"}) {
    EXPECT_EQ(err(cmd, {{"sheetName", "x"}}), "Nenhum ficheiro Excel carregado") << cmd;
  }
  EXPECT_EQ(err("get_sheet_preview", {{"sheetName", "x"}, {"maxRows", 5}}),
            "Nenhum ficheiro Excel carregado");
}

TEST_F(ExcelCommands, ArgumentErrorsUseTheBridgeTexts) {
  struct Case {
    const char* cmd;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"load_excel_file", Json::object(),
       "invalid args `path` for command `load_excel_file`: command load_excel_file missing "
       "required key path"},
      {"load_excel_file",
       {{"path", 3}},
       "invalid args `path` for command `load_excel_file`: invalid type: integer `3`, expected a "
       "string"},
      {"get_sheet_columns",
       {{"sheet_name", "a"}},
       "invalid args `sheetName` for command `get_sheet_columns`: command get_sheet_columns "
       "missing required key sheetName"},
      // sheetName is decoded before maxRows.
      {"get_sheet_preview", Json::object(),
       "invalid args `sheetName` for command `get_sheet_preview`: command get_sheet_preview "
       "missing required key sheetName"},
      {"get_sheet_preview",
       {{"sheetName", "a"}},
       "invalid args `maxRows` for command `get_sheet_preview`: command get_sheet_preview "
       "missing required key maxRows"},
      {"get_sheet_preview",
       {{"sheetName", "a"}, {"maxRows", -1}},
       "invalid args `maxRows` for command `get_sheet_preview`: invalid value: integer `-1`, "
       "expected usize"},
      {"get_sheet_preview",
       {{"sheetName", "a"}, {"maxRows", 1.5}},
       "invalid args `maxRows` for command `get_sheet_preview`: invalid type: floating point "
       "`1.5`, expected usize"},
      {"get_sheet_preview",
       {{"sheetName", "a"}, {"maxRows", "3"}},
       "invalid args `maxRows` for command `get_sheet_preview`: invalid type: string \"3\", "
       "expected usize"},
      {"get_wbs_sheet_info",
       {{"sheetName", nullptr}},
       "invalid args `sheetName` for command `get_wbs_sheet_info`: invalid type: null, expected "
       "a string"},
      {"get_wbs_sheet_columns",
       {{"sheetName", Json::array()}},
       "invalid args `sheetName` for command `get_wbs_sheet_columns`: invalid type: sequence, "
       "expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.cmd, c.args), c.text) << c.args.dump();
}

TEST_F(ExcelCommands, NamesAndColumnsComeFromTheSummariesInTabOrder) {
  load({{"Zz-Outros", {{"t"}, {"Código", "Título", "Nível"}}},
        {"Alpha", {{"só uma linha", "b"}}},
        {"vazia", {}}});
  EXPECT_EQ(ok("get_sheet_names").dump(), R"(["Zz-Outros","Alpha","vazia"])");
  EXPECT_EQ(ok("get_sheet_columns", {{"sheetName", "Zz-Outros"}}).dump(),
            R"(["Código","Título","Nível"])");
  EXPECT_EQ(ok("get_sheet_columns", {{"sheetName", "Alpha"}}).dump(), R"(["só uma linha","b"])");
  EXPECT_EQ(ok("get_sheet_columns", {{"sheetName", "vazia"}}), Json::array());
}

TEST_F(ExcelCommands, SheetNamesAreExactAndCaseSensitive) {
  load({{"Folha1", {{"a"}, {"b"}, {"c"}}}, {" Folha2", {{"a"}}}});
  for (const char* name : {"folha1", "FOLHA1", "Folha1 ", "Folha2", ""}) {
    const std::string text = std::string("Folha '") + name + "' não encontrada";
    EXPECT_EQ(err("get_sheet_columns", {{"sheetName", name}}), text);
    EXPECT_EQ(err("get_sheet_preview", {{"sheetName", name}, {"maxRows", 1}}), text);
    EXPECT_EQ(err("get_wbs_sheet_info", {{"sheetName", name}}), text);
    EXPECT_EQ(err("get_wbs_sheet_columns", {{"sheetName", name}}), text);
  }
  EXPECT_TRUE(run("get_wbs_sheet_info", {{"sheetName", " Folha2"}}).ok);
}

TEST_F(ExcelCommands, PreviewTakesDataRowsFromRowThree) {
  load({{"T", {{"Tabela"}, {"Código", "Título"}, {"a1", "b1", "c1"}, {"", "b2"}, {"a3"}}}});
  auto all = ok("get_sheet_preview", {{"sheetName", "T"}, {"maxRows", 100}});
  EXPECT_EQ(all.dump(), R"({"sheet_name":"T","columns":["Código","Título",""],"rows":[)"
                        R"({"index":2,"cells":["a1","b1","c1"]},{"index":3,"cells":["","b2",""]},)"
                        R"({"index":4,"cells":["a3","",""]}],"total_rows":3})");

  auto two = ok("get_sheet_preview", {{"sheetName", "T"}, {"maxRows", 2}});
  ASSERT_EQ(two["rows"].size(), 2u);
  EXPECT_EQ(two["rows"][1]["index"], 3);
  EXPECT_EQ(two["total_rows"], 3);

  auto none = ok("get_sheet_preview", {{"sheetName", "T"}, {"maxRows", 0}});
  EXPECT_EQ(none["rows"], Json::array());
  EXPECT_EQ(none["total_rows"], 3);

  auto huge = ok("get_sheet_preview",
                 {{"sheetName", "T"}, {"maxRows", std::numeric_limits<uint64_t>::max()}});
  EXPECT_EQ(huge["rows"].size(), 3u);
}

// A sheet with a value in A1 and one in XFD1048576 spans 16,384 columns and 1,048,576 rows:
// a preview that would return more than 2^20 texts is refused before it is built; a smaller
// one costs its rows, not the sheet's rectangle.
TEST_F(ExcelCommands, PreviewOfAVastSparseSheetIsBoundedByItsAnswer) {
  SheetData::Builder b;
  b.add(0, 0, "A1");
  b.add(1048575, 16383, "XFD1048576");
  LoadedWorkbook wb;
  wb.file_name = "corners.xlsx";
  wb.sheets.push_back({"Corners", std::move(b).finish(1048576, 16384)});
  {
    auto guard = state_.write();
    guard->workbook = std::make_shared<const LoadedWorkbook>(std::move(wb));
  }
  for (uint64_t rows : {uint64_t{200}, uint64_t{1048576}}) {
    EXPECT_EQ(
        err("get_sheet_preview", {{"sheetName", "Corners"}, {"maxRows", rows}}),
        "Pré-visualização demasiado grande: " + std::to_string(std::min<uint64_t>(rows, 1048574)) +
            " linhas de 16384 colunas passam de 1048576 células; peça menos linhas");
  }
  const Json small = ok("get_sheet_preview", {{"sheetName", "Corners"}, {"maxRows", 3}});
  EXPECT_EQ(small["total_rows"], 1048574u);
  ASSERT_EQ(small["rows"].size(), 3u);
  EXPECT_EQ(small["rows"][2]["cells"].size(), 16384u);
  EXPECT_EQ(small["columns"].size(), 16384u);
}

TEST_F(ExcelCommands, PreviewOfShortSheets) {
  load({{"um", {{"a", "b"}}}, {"dois", {{"t"}, {"h1", "h2"}}}, {"zero", {}}});
  EXPECT_EQ(ok("get_sheet_preview", {{"sheetName", "um"}, {"maxRows", 5}}).dump(),
            R"({"sheet_name":"um","columns":["a","b"],"rows":[],"total_rows":0})");
  EXPECT_EQ(ok("get_sheet_preview", {{"sheetName", "dois"}, {"maxRows", 5}}).dump(),
            R"({"sheet_name":"dois","columns":["h1","h2"],"rows":[],"total_rows":0})");
  EXPECT_EQ(ok("get_sheet_preview", {{"sheetName", "zero"}, {"maxRows", 5}}).dump(),
            R"({"sheet_name":"zero","columns":[],"rows":[],"total_rows":0})");
}

TEST_F(ExcelCommands, WbsInfoAndColumns) {
  load({{"WBS", kWbs},
        {"curta", {{"v01"}, {"Nome", "x"}}},
        {"vazia", {}},
        {"sem nome", {{"v"}, {" ", "\t"}, {"NÍVEL", "WBS", "GRUPO / ARTIGO"}}}});
  EXPECT_EQ(ok("get_wbs_sheet_info", {{"sheetName", "WBS"}}).dump(),
            R"({"name":"WBS","system_name":"WBS - ARTICULADO","columns":)"
            R"(["NÍVEL","WBS","GRUPO / ARTIGO","DESCRIÇÃO","UNIDADES"],)"
            R"("data_row_count":2,"is_bspt":true})");
  EXPECT_EQ(ok("get_wbs_sheet_columns", {{"sheetName", "WBS"}}).dump(),
            R"(["NÍVEL","WBS","GRUPO / ARTIGO","DESCRIÇÃO","UNIDADES"])");

  EXPECT_EQ(ok("get_wbs_sheet_info", {{"sheetName", "curta"}}).dump(),
            R"({"name":"curta","system_name":"Nome","columns":[],"data_row_count":0,)"
            R"("is_bspt":false})");
  EXPECT_EQ(ok("get_wbs_sheet_columns", {{"sheetName", "curta"}}), Json::array());

  EXPECT_EQ(ok("get_wbs_sheet_info", {{"sheetName", "vazia"}}).dump(),
            R"({"name":"vazia","system_name":null,"columns":[],"data_row_count":0,)"
            R"("is_bspt":false})");
  EXPECT_EQ(ok("get_wbs_sheet_columns", {{"sheetName", "vazia"}}), Json::array());

  // Blank row 2, and a header without DESCRIÇÃO.
  auto partial = ok("get_wbs_sheet_info", {{"sheetName", "sem nome"}});
  EXPECT_TRUE(partial["system_name"].is_null());
  EXPECT_EQ(partial["is_bspt"], false);
  EXPECT_EQ(partial["data_row_count"], 0);
}

TEST_F(ExcelCommands, FailedLoadKeepsThePreviousWorkbook) {
  load({{"Antiga", {{"a"}}}});
  const std::string text = err("load_excel_file", {{"path", "/nonexistent/dir/book.xlsx"}});
  EXPECT_EQ(text.rfind("Erro ao processar Excel: ", 0), 0u) << text;
  EXPECT_EQ(ok("get_sheet_names").dump(), R"(["Antiga"])");
  EXPECT_TRUE(run("get_wbs_sheet_info", {{"sheetName", "Antiga"}}).ok);
}

TEST_F(ExcelCommands, PoisonedLockFailsEveryCommand) {
  load({{"A", {{"a"}, {"b"}, {"c"}}}});
  registry_.add("crash", Execution::Async, [](SharedAppState& s, const Json&) -> Json {
    auto guard = s.write();
    throw std::runtime_error("boom");
  });
  EXPECT_FALSE(run("crash").ok);
  const std::pair<const char*, Json> calls[] = {
      {"get_sheet_names", Json::object()},
      {"get_sheet_columns", {{"sheetName", "A"}}},
      {"get_sheet_preview", {{"sheetName", "A"}, {"maxRows", 1}}},
      {"get_wbs_sheet_info", {{"sheetName", "A"}}},
      {"get_wbs_sheet_columns", {{"sheetName", "A"}}},
  };
  for (const auto& [cmd, args] : calls) {
    EXPECT_EQ(err(cmd, args), "poisoned lock: another task failed inside") << cmd;
  }
}

// Readers run while a writer keeps replacing the workbook; under ThreadSanitizer this checks
// that no command keeps a reference into the state past its lock.
TEST_F(ExcelCommands, ReadersAndReplacementsInParallel) {
  load({{"S", {{"t"}, {"h"}, {"r"}}}});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      LoadedWorkbook wb{"b.xlsx", "b.xlsx", {}};
      wb.sheets.push_back({"S", SheetData::from_rows({{"t"}, {"h" + std::to_string(i)}, {"r"}})});
      WorkbookSnapshot next = std::make_shared<const LoadedWorkbook>(std::move(wb));
      auto guard = state_.write();
      std::swap(guard->workbook, next);
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        auto o = run("get_sheet_preview", {{"sheetName", "S"}, {"maxRows", 10}});
        ASSERT_TRUE(o.ok) << o.error;
        ASSERT_EQ(o.value["rows"].size(), 1u);
        ASSERT_EQ(o.value["columns"][0].get<std::string>().substr(0, 1), "h");
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
}

// Through `kalvo invoke` on workbooks the real reader reads.
class ExcelInvoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(test::make_temp_dir("kalvo-excel"));
    using test::FixtureCell;
    test::write_xlsx(
        book(),
        {
            {"Zz-Outros", {{"Zz", "CAD"}, {"Código", "Título", "Nível"}, {"Zz_10", "Um", 1}}},
            {"Listagem", {{"Tabela"}, {"CODE", "Name", "Level"}, {"A", "b", 2}, {"C", "d", 2.5}}},
            {"_Interna", {{"x"}, {"Código", "Título", "Nível"}}},
            {"SECClasS", {{"t"}, {"Tabela", "Codigo", "Titulo SECClasS", "Nível"}}},
            {"Dup", {{"t"}, {"Code", "Título", "Título", "Nivel"}}},
            {"Uma linha", {{"só", FixtureCell(), "esta"}}},
            {"Vazia", {}},
            {"WBS",
             {{"v01 12/2025"},
              {FixtureCell(), FixtureCell(), "  WBS - ARTICULADO  "},
              {"NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO"},
              {1, "01", "G", "Estaleiro"},
              {2, "01.01", "A", "Montagem"}}},
            // Data from C5: row 0 is sheet row 5, column 0 is column C.
            {"Deslocada", {{"título"}, {"h1", "h2"}, {"a", FixtureCell::boolean(true)}}, 4, 2},
        });
    std::ofstream(text_file()) << "not a workbook\n";
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  static std::filesystem::path book() { return *dir_ / "livro.xlsx"; }
  static std::filesystem::path text_file() { return *dir_ / "texto.xlsx"; }
  static Json load_request(const std::filesystem::path& p) {
    return test::request("load_excel_file", {{"path", p.string()}});
  }
  static Json sheet(const char* cmd, const char* name) {
    return test::request(cmd, {{"sheetName", name}});
  }

  static std::filesystem::path* dir_;
};
std::filesystem::path* ExcelInvoke::dir_ = nullptr;

TEST_F(ExcelInvoke, LoadReturnsSummariesInTabOrder) {
  auto out = test::invoke({load_request(book()), test::request("get_sheet_names")});
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(out[0].contains("ok")) << out[0].dump();
  const Json& summaries = out[0]["ok"];
  EXPECT_EQ(out[1].dump(),
            R"({"ok":["Zz-Outros","Listagem","_Interna","SECClasS","Dup","Uma linha","Vazia",)"
            R"("WBS","Deslocada"]})");
  ASSERT_EQ(summaries.size(), 9u);
  EXPECT_EQ(summaries[0].dump(),
            R"({"name":"Zz-Outros","row_count":3,"col_count":3,"columns":["Código","Título",)"
            R"("Nível"],"is_secclass_compatible":true,"is_wbs_compatible":false,)"
            R"("is_secclass_v2":true})");
  struct Flags {
    const char* name;
    uint64_t rows, cols;
    bool secclass_compatible, wbs_compatible, secclass_v2;
  };
  const Flags expected[] = {
      {"Zz-Outros", 3, 3, true, false, true},  {"Listagem", 4, 3, true, true, true},
      {"_Interna", 2, 3, true, false, true},   {"SECClasS", 2, 4, false, true, false},
      {"Dup", 2, 4, true, true, true},         {"Uma linha", 1, 3, false, true, false},
      {"Vazia", 0, 0, false, true, false},     {"WBS", 5, 4, false, true, false},
      {"Deslocada", 3, 2, false, true, false},
  };
  for (size_t i = 0; i < 9; ++i) {
    const auto& s = summaries[i];
    const auto& e = expected[i];
    EXPECT_EQ(s["name"], e.name);
    EXPECT_EQ(s["row_count"], e.rows) << e.name;
    EXPECT_EQ(s["col_count"], e.cols) << e.name;
    EXPECT_EQ(s["columns"].size(), e.cols) << e.name;
    EXPECT_EQ(s["is_secclass_compatible"], e.secclass_compatible) << e.name;
    EXPECT_EQ(s["is_wbs_compatible"], e.wbs_compatible) << e.name;
    EXPECT_EQ(s["is_secclass_v2"], e.secclass_v2) << e.name;
  }
  EXPECT_EQ(summaries[5]["columns"].dump(), R"(["só","","esta"])");
}

TEST_F(ExcelInvoke, InspectionAnswersFromTheLoadedCopy) {
  auto out = test::invoke({
      load_request(book()),
      sheet("get_sheet_columns", "Dup"),
      test::request("get_sheet_preview", {{"sheetName", "Listagem"}, {"maxRows", 10}}),
      test::request("get_sheet_preview", {{"sheetName", "Deslocada"}, {"maxRows", 1}}),
      test::request("get_sheet_preview", {{"sheetName", "Uma linha"}, {"maxRows", 1}}),
      sheet("get_wbs_sheet_info", "WBS"),
      sheet("get_wbs_sheet_columns", "WBS"),
      sheet("get_wbs_sheet_info", "Vazia"),
      sheet("get_wbs_sheet_info", "wbs"),
      sheet("get_sheet_columns", "listagem"),
  });
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[1].dump(), R"({"ok":["Code","Título","Título","Nivel"]})");
  EXPECT_EQ(out[2].dump(),
            R"({"ok":{"sheet_name":"Listagem","columns":["CODE","Name","Level"],"rows":[)"
            R"({"index":2,"cells":["A","b","2"]},{"index":3,"cells":["C","d","2.5"]}],)"
            R"("total_rows":2}})");
  EXPECT_EQ(out[3].dump(), R"({"ok":{"sheet_name":"Deslocada","columns":["h1","h2"],"rows":[)"
                           R"({"index":2,"cells":["a","true"]}],"total_rows":1}})");
  EXPECT_EQ(out[4].dump(),
            R"({"ok":{"sheet_name":"Uma linha","columns":["só","","esta"],"rows":[],)"
            R"("total_rows":0}})");
  EXPECT_EQ(out[5].dump(),
            R"({"ok":{"name":"WBS","system_name":"WBS - ARTICULADO","columns":["NÍVEL","WBS",)"
            R"("GRUPO / ARTIGO","DESCRIÇÃO"],"data_row_count":2,"is_bspt":true}})");
  EXPECT_EQ(out[6].dump(), R"({"ok":["NÍVEL","WBS","GRUPO / ARTIGO","DESCRIÇÃO"]})");
  EXPECT_EQ(out[7].dump(),
            R"({"ok":{"name":"Vazia","system_name":null,"columns":[],"data_row_count":0,)"
            R"("is_bspt":false}})");
  EXPECT_EQ(out[8].dump(), R"({"err":"Folha 'wbs' não encontrada"})");
  EXPECT_EQ(out[9].dump(), R"({"err":"Folha 'listagem' não encontrada"})");
}

TEST_F(ExcelInvoke, RejectedFilesLeaveThePreviousWorkbook) {
  const auto missing = *dir_ / "nao-existe.xlsx";
  auto out = test::invoke({
      load_request(book()),
      load_request(missing),
      load_request(text_file()),
      load_request(*dir_),
      test::request("load_excel_file", Json::object()),
      test::request("get_sheet_names"),
      sheet("get_wbs_sheet_columns", "WBS"),
  });
  ASSERT_EQ(out.size(), 7u);
  ASSERT_TRUE(out[0].contains("ok"));
  for (size_t i = 1; i <= 4; ++i) ASSERT_TRUE(out[i].contains("err")) << out[i].dump();
  EXPECT_EQ(out[1]["err"].get<std::string>().rfind("Erro ao processar Excel: I/O error: ", 0), 0u)
      << out[1];
  EXPECT_EQ(out[2]["err"],
            "Erro ao processar Excel: Zip error: invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(out[3]["err"].get<std::string>().rfind("Erro ao processar Excel: ", 0), 0u) << out[3];
  EXPECT_EQ(out[4]["err"],
            "invalid args `path` for command `load_excel_file`: command load_excel_file missing "
            "required key path");
  EXPECT_EQ(out[5]["ok"].size(), 9u);
  EXPECT_EQ(out[6]["ok"].size(), 4u);
}

// The commands answer from the copy made at load time, not from the file.
TEST_F(ExcelCommands, ChangesToTheFileShowOnlyAfterTheNextLoad) {
  const auto dir = test::make_temp_dir("kalvo-reload");
  const auto path = dir / "muda.xlsx";
  test::write_xlsx(path, {{"Antes", {{"a"}}}});
  EXPECT_EQ(ok("load_excel_file", {{"path", path.string()}})[0]["name"], "Antes");
  test::write_xlsx(path, {{"Depois", {{"b"}}}, {"Outra", {}}});
  EXPECT_EQ(ok("get_sheet_names").dump(), R"(["Antes"])");
  EXPECT_EQ(err("get_wbs_sheet_columns", {{"sheetName", "Depois"}}),
            "Folha 'Depois' não encontrada");
  ok("load_excel_file", {{"path", path.string()}});
  EXPECT_EQ(ok("get_sheet_names").dump(), R"(["Depois","Outra"])");
  std::filesystem::remove_all(dir);
}

TEST_F(ExcelInvoke, PublishedSecclassWorkbook) {
  KALVO_REQUIRE_PUBLISHED_SECCLASS();
  const auto path = test::published_secclass_path();
  auto out = test::invoke({
      load_request(path),
      test::request("get_sheet_names"),
      test::request("get_sheet_preview", {{"sheetName", "Co-Complexos"}, {"maxRows", 3}}),
      sheet("get_sheet_columns", "Co-Complexos"),
      sheet("get_wbs_sheet_info", "Co-Complexos"),
      sheet("get_wbs_sheet_columns", "Co-Complexos"),
  });
  ASSERT_EQ(out.size(), 6u);
  ASSERT_TRUE(out[0].contains("ok")) << out[0].dump();
  const Json& summaries = out[0]["ok"];
  const std::vector<std::string>& tabs = test::published_secclass_tabs();
  ASSERT_EQ(summaries.size(), tabs.size());
  EXPECT_EQ(out[1]["ok"], Json(tabs));
  for (size_t i = 0; i < tabs.size(); ++i) {
    const auto& s = summaries[i];
    const bool table = i >= 2;
    EXPECT_EQ(s["name"], tabs[i]);
    EXPECT_EQ(s["is_secclass_v2"], table) << tabs[i];
    EXPECT_EQ(s["is_secclass_compatible"], table) << tabs[i];
    EXPECT_EQ(s["is_wbs_compatible"], !table) << tabs[i];
    EXPECT_EQ(s["col_count"], s["columns"].size()) << tabs[i];
    if (table) {
      EXPECT_GT(s["row_count"].get<uint64_t>(), 3u) << tabs[i];
    }
  }

  const Json& preview = out[2]["ok"];
  const Json& co = summaries[2];
  EXPECT_EQ(preview["sheet_name"], "Co-Complexos");
  EXPECT_EQ(preview["columns"], co["columns"]);
  EXPECT_EQ(preview["total_rows"], co["row_count"].get<uint64_t>() - 2);
  ASSERT_EQ(preview["rows"].size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(preview["rows"][i]["index"], i + 2);
    EXPECT_EQ(preview["rows"][i]["cells"].size(), co["col_count"]);
  }
  EXPECT_EQ(out[3]["ok"], co["columns"]);

  const Json& info = out[4]["ok"];
  EXPECT_EQ(info["is_bspt"], false);
  EXPECT_EQ(info["data_row_count"], co["row_count"].get<uint64_t>() - 3);
  EXPECT_EQ(info["columns"], preview["rows"][0]["cells"]);
  EXPECT_EQ(out[5]["ok"], preview["rows"][0]["cells"]);
}

}  // namespace
}  // namespace kalvo::commands
