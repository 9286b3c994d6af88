#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "app/startup.hpp"
#include "support/bspt_fixture.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/kalvo_cli.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"
#include "support/xlsx_fixture.hpp"
#include "support/xml_structure.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

const char* const kTables[] = {"Co", "En", "Ac", "SL", "EF", "Ss", "Pr",
                               "Ma", "FI", "PM", "Ro", "TE", "Zz"};

using test::read_file;

// (code, name, description, parent code) of every item, in document order.
using ItemRow = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<ItemRow> items_of(const pugi::xml_document& doc) {
  std::vector<ItemRow> out;
  auto items =
      doc.child("BuildingInformation").child("Classification").child("System").child("Items");
  std::vector<std::pair<pugi::xml_node, std::string>> todo;
  for (auto it = items.last_child(); it; it = it.previous_sibling()) todo.emplace_back(it, "");
  while (!todo.empty()) {
    auto [node, parent] = todo.back();
    todo.pop_back();
    const std::string id = node.child_value("ID");
    out.emplace_back(id, node.child_value("Name"), node.child_value("Description"), parent);
    for (auto c = node.child("Children").last_child(); c; c = c.previous_sibling())
      todo.emplace_back(c, id);
  }
  return out;
}

std::vector<std::string> top_level_ids(const pugi::xml_document& doc) {
  std::vector<std::string> out;
  for (auto it : doc.child("BuildingInformation")
                     .child("Classification")
                     .child("System")
                     .child("Items")
                     .children("Item"))
    out.push_back(it.child_value("ID"));
  return out;
}

class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("kalvo-convert"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ConvertCommand, PublishedSecclassTablesRoundTrip) {
  KALVO_REQUIRE_PUBLISHED_SECCLASS();
  const fs::path book = shared_dir() / "data" / "secclass-v2.0-published.xlsx";
  const fs::path out = dir_ / "secclass.xml";
  CliRun r = kalvo({"convert", "secclass", book.string(), "-o", out.string()});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::string lint_err;
  if (run_shell("command -v xmllint") == 0) {
    EXPECT_EQ(run_shell("xmllint --noout " + shell_quote(out.string()), nullptr, &lint_err), 0)
        << lint_err;
  }
  const std::string xml = read_file(out);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  EXPECT_EQ(top_level_ids(doc), std::vector<std::string>(std::begin(kTables), std::end(kTables)));

  // The same conversion in this process: the document holds exactly the tree.
  auto backend = app::start_backend();
  ASSERT_TRUE(backend.dispatcher->invoke_and_wait("load_excel_file", {{"path", book.string()}}).ok);
  Json sheets = Json::array();
  for (const auto& s :
       backend.dispatcher->invoke_and_wait("get_sheet_names", Json::object()).value) {
    const std::string name = s.get<std::string>();
    for (const char* t : kTables) {
      if (name.rfind(std::string(t) + "-", 0) == 0) sheets.push_back(name);
    }
  }
  auto converted = backend.dispatcher->invoke_and_wait("convert_secclass",
                                                       {{"options", {{"sheet_names", sheets}}}});
  ASSERT_TRUE(converted.ok) << converted.error;
  ASSERT_TRUE(converted.value["validation"]["is_valid"].get<bool>());

  std::set<ItemRow> expected;
  {
    auto guard = backend.state->read();
    const auto& tree = *guard->secclass_tree;
    std::map<std::string, std::string> parent;
    for (const auto& node : tree.nodes())
      for (const auto& c : tree.children(node)) parent[std::string(c.code())] = node.code();
    for (const auto& node : tree.nodes()) {
      const std::string code(node.code());
      expected.emplace(code, node.name(), node.description(),
                       parent.count(code) ? parent[code] : "");
    }
    EXPECT_EQ(tree.size(), converted.value["node_count"].get<size_t>());
  }
  const auto items = items_of(doc);
  EXPECT_EQ(items.size(), expected.size());  // every node reachable, each once
  EXPECT_EQ(std::set<ItemRow>(items.begin(), items.end()), expected);

  // The element structure is that of Archicad's own classification files.
  const auto ours = xml_structure(doc);
  for (const auto& entry : fs::directory_iterator(shared_dir() / "corpus" / "archicad-xml")) {
    if (entry.path().extension() != ".xml") continue;
    pugi::xml_document theirs;
    ASSERT_TRUE(theirs.load_file(entry.path().c_str()));
    EXPECT_EQ(structure_difference(ours, xml_structure(theirs)), "") << entry.path().filename();
  }
}

FixtureRow to_fixture(const std::vector<std::string>& row) {
  return FixtureRow(row.begin(), row.end());
}

TEST_F(ConvertCommand, SecclassOptionsMetadataAndStandardOutput) {
  const fs::path book = dir_ / "tabelas.xlsx";
  write_xlsx(
      book,
      {{"Zz-CAD",
        {{"Zz", "CAD - desenho"}, {"Código", "Título", "Nível"}, {"Zz_10", "Camadas & folhas", 2}}},
       {"Notas", {{"texto"}}},
       {"Co-Complexos",
        {{"Co", "Complexos"}, {"Código", "Título", "Nível"}, {"Co_10", "Prisões", 2}}}});
  // Default: every SECClasS V2 table; the document lists them in table order.
  const fs::path out = dir_ / "out.xml";
  CliRun r = kalvo({"convert", "secclass", book.string(), "-o", out.string(), "--name",
                    "Meu <nome>", "--edition-date", "2020-2-3", "--description", ""});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string xml = read_file(out);
  EXPECT_NE(xml.find("<Name>Meu &lt;nome&gt;</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<EditionVersion>v2.0</EditionVersion>"), std::string::npos);
  EXPECT_NE(xml.find("<Year>2020</Year>\n        <Month>02</Month>\n        <Day>03</Day>"),
            std::string::npos);
  EXPECT_NE(xml.find("      <Description></Description>\n      <Source>SECClasS V2.0</Source>"),
            std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  EXPECT_EQ(top_level_ids(doc), (std::vector<std::string>{"Co", "Zz"}));

  // The same to standard output, byte for byte.
  CliRun to_stdout = kalvo({"convert", "secclass", book.string(), "-o", "-", "--name", "Meu <nome>",
                            "--edition-date", "2020-2-3", "--description", ""});
  ASSERT_EQ(to_stdout.rc, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, xml);

  // Named sheets only.
  CliRun one = kalvo({"convert", "secclass", book.string(), "-o", "-", "--sheet", "Zz-CAD"});
  ASSERT_EQ(one.rc, 0) << one.err;
  ASSERT_TRUE(doc.load_string(one.out.c_str()));
  EXPECT_EQ(top_level_ids(doc), (std::vector<std::string>{"Zz"}));
}

TEST_F(ConvertCommand, ProblemsAndExitCodes) {
  const fs::path book = dir_ / "mau.xlsx";
  write_xlsx(book, {{"Co-Complexos",
                     {{"Co", "Complexos"},
                      {"Código", "Título", "Nível"},
                      {"Co_10", "", 2},
                      {"Co_10", "Outra vez", 2}}}});
  const fs::path out = dir_ / "out.xml";
  std::ofstream(out) << "earlier";

  CliRun invalid = kalvo({"convert", "secclass", book.string(), "-o", out.string()});
  EXPECT_EQ(invalid.rc, 1);
  std::istringstream lines(invalid.err);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first.rfind("Co-Complexos:3: ", 0), 0u) << invalid.err;
  EXPECT_EQ(read_file(out), "earlier");  // nothing written when validation fails

  CliRun missing_sheet =
      kalvo({"convert", "secclass", book.string(), "-o", out.string(), "--sheet", "Nada"});
  EXPECT_EQ(missing_sheet.rc, 1);
  EXPECT_EQ(missing_sheet.err.rfind("Nada: ", 0), 0u) << missing_sheet.err;

  CliRun unreadable = kalvo({"convert", "custom", (dir_ / "none.xlsx").string(), "-o", "-"});
  EXPECT_EQ(unreadable.rc, 2);
  EXPECT_NE(unreadable.err, "");

  CliRun no_output = kalvo({"convert", "secclass", book.string()});
  EXPECT_EQ(no_output.rc, 2);
  CliRun bad_date =
      kalvo({"convert", "custom", book.string(), "-o", "-", "--edition-date", "hoje"});
  EXPECT_EQ(bad_date.rc, 2);
  EXPECT_NE(bad_date.err.find("--edition-date"), std::string::npos);

  CliRun no_folder = kalvo({"convert", "secclass", book.string(), "-o",
                            (dir_ / "no" / "x.xml").string(), "--sheet", "Co-Complexos"});
  EXPECT_EQ(no_folder.rc, 1);  // validation comes first

  const fs::path good = dir_ / "bom.xlsx";
  write_xlsx(good,
             {{"Co-Complexos",
               {{"Co", "Complexos"}, {"Código", "Título", "Nível"}, {"Co_10", "Prisões", 2}}}});
  CliRun write_fails =
      kalvo({"convert", "secclass", good.string(), "-o", (dir_ / "no" / "x.xml").string()});
  EXPECT_EQ(write_fails.rc, 2);
  EXPECT_EQ(write_fails.err.rfind("Erro ao escrever ficheiro: ", 0), 0u) << write_fails.err;
}

TEST_F(ConvertCommand, WbsTakesTheWorkingSheetAndHonoursTheOptions) {
  const fs::path book = dir_ / "wbs.xlsx";
  std::vector<FixtureRow> rows;
  for (const auto& row : BsptFixture::rows()) rows.push_back(to_fixture(row));
  // A sheet that is not WBS-compatible (a SECClasS table name) comes first in tab order.
  const std::vector<FixtureRow> notes = {{"NÍVEL", "WBS"}, {"1", "01"}};
  write_xlsx(book, {{"Co-Notas", notes}, {BsptFixture::kSheet, rows}});

  CliRun both = kalvo({"convert", "wbs", book.string(), "-o", "-"});
  ASSERT_EQ(both.rc, 0) << both.err;
  EXPECT_NE(both.out.find("<ID>01.01.01.XXI10</ID>"), std::string::npos);
  EXPECT_NE(both.out.find("<ID>01.01.01.XXE10</ID>"), std::string::npos);
  EXPECT_NE(both.out.find("<Name>bSPT WBS</Name>"), std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(both.out.c_str()));
  EXPECT_EQ(top_level_ids(doc), (std::vector<std::string>{"01", "02"}));

  CliRun none =
      kalvo({"convert", "wbs", book.string(), "-o", "-", "--no-informatives", "--no-examples"});
  ASSERT_EQ(none.rc, 0) << none.err;
  EXPECT_EQ(none.out.find("XXI"), std::string::npos);
  EXPECT_EQ(none.out.find("XXE"), std::string::npos);

  CliRun examples_only = kalvo({"convert", "wbs", book.string(), "-o", "-", "--no-informatives"});
  ASSERT_EQ(examples_only.rc, 0) << examples_only.err;
  EXPECT_EQ(examples_only.out.find("XXI"), std::string::npos);
  EXPECT_NE(examples_only.out.find("XXE"), std::string::npos);

  // A named sheet that is not a bSPT sheet is converted as asked.
  CliRun named = kalvo({"convert", "wbs", book.string(), "-o", "-", "--sheet", "Co-Notas"});
  EXPECT_NE(named.rc, 2) << named.err;

  // The working sheet is the first WBS-compatible one, as the WBS page takes it, even when a
  // later one is the bSPT sheet: its missing header is reported, and --sheet names the other.
  const fs::path first_notes = dir_ / "wbs-notas.xlsx";
  write_xlsx(first_notes, {{"Notas", notes}, {BsptFixture::kSheet, rows}});
  CliRun working = kalvo({"convert", "wbs", first_notes.string(), "-o", "-"});
  EXPECT_EQ(working.rc, 1) << working.err;
  EXPECT_EQ(working.err.rfind("Notas", 0), 0u) << working.err;
  EXPECT_EQ(working.out, "");
  CliRun chosen =
      kalvo({"convert", "wbs", first_notes.string(), "-o", "-", "--sheet", BsptFixture::kSheet});
  EXPECT_EQ(chosen.rc, 0) << chosen.err;
  EXPECT_EQ(chosen.out, both.out);
}

TEST_F(ConvertCommand, CustomParentCycleGivesAFiniteDocument) {
  const fs::path book = dir_ / "custom.xlsx";
  write_xlsx(book, {{" CLASSIFICATION ",
                     {{"code", "title", "parent"},
                      {"1", "Um", ""},
                      {"1.1", "Um.um", "1.2"},
                      {"1.2", "Um.dois", "1.1"},
                      {"2", "Dois", "2"}}}});
  CliRun r = kalvo({"convert", "custom", book.string(), "-o", "-"});
  ASSERT_EQ(r.rc, 0) << r.err;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(r.out.c_str()));
  const auto items = items_of(doc);
  ASSERT_FALSE(items.empty());
  EXPECT_LT(items.size(), 10u);
  EXPECT_NE(r.out.find("<Name>Classificação Personalizada</Name>"), std::string::npos);
}

}  // namespace
}  // namespace kalvo::test
