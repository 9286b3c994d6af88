// The bundled workbooks end to end: `kalvo template`, and each workbook loaded and converted
// through `kalvo invoke` by the real reader and converters.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "parsers/workbook.hpp"
#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "templates/store.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using templates::TemplateId;
using test::Json;
using test::request;

using test::read_file;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class TemplateCli : public ::testing::Test {
 protected:
  ~TemplateCli() override { fs::remove_all(dir_); }

  int kalvo(const std::string& args, std::string* out = nullptr, std::string* err = nullptr,
            const std::string& env = "") {
    return test::run_shell(env + " " + quoted(test::kalvo_binary()) + " " + args, out, err);
  }

  // Saves a template with its command, loads it, and answers the requests that follow.
  std::vector<Json> save_load_and(const std::string& save_cmd, Json save_args,
                                  std::vector<Json> then) {
    fs::path file = dir_ / ("t" + std::to_string(++files_) + ".xlsx");
    save_args["path"] = file.string();
    std::vector<Json> requests{request(save_cmd, save_args),
                               request("load_excel_file", {{"path", file.string()}})};
    requests.insert(requests.end(), then.begin(), then.end());
    auto responses = test::invoke(requests);
    EXPECT_EQ(responses.size(), requests.size());
    for (size_t i = 0; i < responses.size(); ++i)
      EXPECT_TRUE(responses[i].contains("ok")) << requests[i].dump() << " -> " << responses[i];
    return responses;
  }

  fs::path dir_ = test::make_temp_dir("kalvo-template-cli");
  int files_ = 0;
};

// The items of an Archicad classification document, at the top or under one item.
std::vector<pugi::xml_node> items(pugi::xml_node parent) {
  std::vector<pugi::xml_node> out;
  for (auto item : parent.children("Item")) out.push_back(item);
  return out;
}

pugi::xml_node top_items(const pugi::xml_document& doc) {
  return doc.child("BuildingInformation").child("Classification").child("System").child("Items");
}

Json preview_request(const char* kind) {
  return request("get_preview_xml", {{"exportType", kind}, {"maxChars", 10000000}});
}

TEST_F(TemplateCli, WritesEachKindByteForByte) {
  struct Case {
    const char* args;
    TemplateId expected;
  };
  const Case cases[] = {
      {"secclass", TemplateId::Secclass},
      {"wbs", TemplateId::WbsBspt},
      {"custom", TemplateId::CustomBase},
      {"custom --lang en", TemplateId::CustomBaseEn},
      {"custom --lang EN", TemplateId::CustomBaseEn},
      {"custom --lang en-GB", TemplateId::CustomBase},
      {"example", TemplateId::CustomExample},
      {"example --lang En", TemplateId::CustomExampleEn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    fs::path out = dir_ / "out.xlsx";
    std::string err;
    ASSERT_EQ(kalvo(std::string("template ") + c.args + " -o " + quoted(out), nullptr, &err), 0)
        << err;
    EXPECT_EQ(read_file(out), templates::workbook(c.expected).bytes);
  }
}

TEST_F(TemplateCli, FailuresExitWithStatusTwo) {
  std::string err;
  EXPECT_EQ(kalvo("template wbs -o " + quoted(dir_ / "missing" / "w.xlsx"), nullptr, &err), 2);
  EXPECT_EQ(err, "Erro ao escrever template bSPT: " +
                     std::make_error_code(std::errc::no_such_file_or_directory).message() + "\n");
  EXPECT_EQ(kalvo("template drawing -o " + quoted(dir_ / "d.xlsx"), nullptr, &err), 2);
  EXPECT_EQ(kalvo("template custom", nullptr, &err), 2);
  EXPECT_FALSE(fs::exists(dir_ / "d.xlsx"));
}

TEST_F(TemplateCli, LogsTheLineOfEachCommand) {
  fs::path out = dir_ / "log.xlsx";
  auto size = [](TemplateId id) { return std::to_string(templates::workbook(id).bytes.size()); };
  struct Case {
    std::string args, line;
  };
  const Case cases[] = {
      {"secclass", "A guardar template SECClasS V2.0 em: " + out.string() + " (" +
                       size(TemplateId::Secclass) + " bytes)"},
      {"wbs", "A guardar template bSPT WBS em: " + out.string() + " (" + size(TemplateId::WbsBspt) +
                  " bytes)"},
      // lang is logged as given, not as chosen.
      {"custom --lang EN", "A guardar template personalizado (EN) em: " + out.string() + " (" +
                               size(TemplateId::CustomBaseEn) + " bytes)"},
      {"example --lang en-GB", "A guardar exemplo de articulado (en-GB) em: " + out.string() +
                                   " (" + size(TemplateId::CustomExample) + " bytes)"},
  };
  for (const auto& c : cases) {
    std::string err;
    ASSERT_EQ(kalvo("template " + c.args + " -o " + quoted(out), nullptr, &err,
                    "KALVO_LOG=info KALVO_LOG_STYLE=never"),
              0);
    EXPECT_NE(err.find(" kalvo_lib::commands::template] " + c.line + "\n"), std::string::npos)
        << err;
  }
  // Silent without a filter.
  std::string err;
  ASSERT_EQ(kalvo("template wbs -o " + quoted(out), nullptr, &err, "env -u KALVO_LOG"), 0);
  EXPECT_EQ(err, "");
}

TEST_F(TemplateCli, BaseTemplatesConvertToThreeNestedItems) {
  for (const char* lang : {"pt", "en"}) {
    SCOPED_TRACE(lang);
    auto r = save_load_and("save_personalizado_template", {{"lang", lang}},
                           {request("process_personalizado_excel"), preview_request("Custom")});
    ASSERT_EQ(r.size(), 4u);
    const Json& result = r[2]["ok"];
    EXPECT_EQ(result["node_count"], 3);
    EXPECT_EQ(result["validation"]["is_valid"], true);
    EXPECT_EQ(result["validation"]["issues"], Json::array());

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r[3]["ok"].get<std::string>().c_str()));
    auto level1 = items(top_items(doc));
    ASSERT_EQ(level1.size(), 1u);
    EXPECT_STREQ(level1[0].child_value("ID"), "1");
    auto level2 = items(level1[0].child("Children"));
    ASSERT_EQ(level2.size(), 1u);
    EXPECT_STREQ(level2[0].child_value("ID"), "1.1");
    auto level3 = items(level2[0].child("Children"));
    ASSERT_EQ(level3.size(), 1u);
    EXPECT_STREQ(level3[0].child_value("ID"), "1.1.1");
    EXPECT_FALSE(level3[0].child("Children"));
  }
}

TEST_F(TemplateCli, ExamplesConvertToTwelveChaptersOfSeventyFourItems) {
  for (const char* lang : {"pt", "en"}) {
    SCOPED_TRACE(lang);
    auto r = save_load_and("save_personalizado_exemplo", {{"lang", lang}},
                           {request("process_personalizado_excel"), preview_request("Custom")});
    ASSERT_EQ(r.size(), 4u);
    const Json& result = r[2]["ok"];
    EXPECT_EQ(result["node_count"], 74);
    EXPECT_EQ(result["validation"]["is_valid"], true);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r[3]["ok"].get<std::string>().c_str()));
    auto chapters = items(top_items(doc));
    ASSERT_EQ(chapters.size(), 12u);
    for (size_t i = 0; i < chapters.size(); ++i)
      EXPECT_EQ(chapters[i].child_value("ID"), std::to_string(i + 1));
    // Every item is reachable from the chapters.
    size_t written = 0;
    std::vector<pugi::xml_node> stack = chapters;
    while (!stack.empty()) {
      auto node = stack.back();
      stack.pop_back();
      ++written;
      for (auto child : items(node.child("Children"))) stack.push_back(child);
    }
    EXPECT_EQ(written, 74u);
  }
}

// What the custom workbooks promise beyond converting: sheet layout, tipo values, explicit
// parents, notes and instructions, read back with the real reader.
TEST(CustomWorkbooks, HoldTheDocumentedLayout) {
  struct Case {
    TemplateId id;
    const char* data_sheet;
    const char* second_sheet;
    std::vector<std::string> header;
  };
  const std::vector<std::string> pt{"codigo", "titulo", "parent", "descricao", "tipo"};
  const std::vector<std::string> en{"code", "title", "parent", "description", "type"};
  const Case cases[] = {
      {TemplateId::CustomBase, "Classificacao", "Instruções", pt},
      {TemplateId::CustomBaseEn, "Classification", "Instructions", en},
      {TemplateId::CustomExample, "Classificacao", "Notas", pt},
      {TemplateId::CustomExampleEn, "Classification", "Notes", en},
  };
  auto dir = test::make_temp_dir("kalvo-custom-layout");
  for (const auto& c : cases) {
    const auto& wb = templates::workbook(c.id);
    SCOPED_TRACE(std::string(wb.file_name));
    fs::path file = dir / std::string(wb.file_name);
    {
      std::ofstream out(file, std::ios::binary);
      out.write(wb.bytes.data(), static_cast<std::streamsize>(wb.bytes.size()));
    }
    LoadedWorkbook book = read_workbook(file.string());
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, c.data_sheet);
    EXPECT_EQ(book.sheets[1].name, c.second_sheet);
    const SheetData& data = book.sheets[0].data;
    ASSERT_GE(data.row_count(), 2u);
    EXPECT_EQ(data.row(0), c.header);

    const bool example = c.id == TemplateId::CustomExample || c.id == TemplateId::CustomExampleEn;
    size_t groups = 0, articles = 0;
    for (size_t r = 1; r < data.row_count(); ++r) {
      std::string code(data.cell(r, 0)), parent(data.cell(r, 2)), tipo(data.cell(r, 4));
      auto dot = code.rfind('.');
      EXPECT_EQ(parent, dot == std::string::npos ? "" : code.substr(0, dot)) << code;
      EXPECT_FALSE(data.cell(r, 1).empty()) << code;
      EXPECT_FALSE(data.cell(r, 3).empty()) << code;
      groups += tipo == "G";
      articles += tipo == "A";
    }
    EXPECT_EQ(data.row_count() - 1, example ? 74u : 3u);
    EXPECT_EQ(groups, example ? 20u : 2u);
    EXPECT_EQ(articles, example ? 54u : 1u);

    const SheetData& second = book.sheets[1].data;
    if (example) {
      ASSERT_EQ(second.row_count(), 26u);
      for (size_t r = 0; r < 26; ++r) EXPECT_FALSE(second.cell(r, 0).empty()) << r;
    } else {
      ASSERT_EQ(second.row_count(), 12u);
      std::string tipo_help(second.cell(9, 1));
      EXPECT_EQ(std::count(tipo_help.begin(), tipo_help.end(), '\n'), 4) << "B10: five lines";
      for (size_t r : {1u, 3u, 10u}) EXPECT_EQ(second.row(r), std::vector<std::string>(2)) << r;
      EXPECT_EQ(second.cell(4, 0), c.id == TemplateId::CustomBase ? "Coluna" : "Column");
      for (size_t r = 5; r < 10; ++r) EXPECT_EQ(second.cell(r, 0), c.header[r - 5]);
    }
  }
  fs::remove_all(dir);
}

TEST_F(TemplateCli, SecclassSampleConvertsAllThirteenTables) {
  const std::vector<std::string> tables{
      "Co-Complexos",         "En-Entidades",     "Ac-Atividades", "SL-Espaços&Locais",
      "EF-Elementos&Funções", "Ss-Sistemas",      "Pr-Produtos",   "Ma-Materiais",
      "FI-FormasInformação",  "PM-GestãoProjeto", "Ro-Agentes",    "TE-Ferramentas&Equipamentos",
      "Zz-CAD&Modelação"};
  auto r = save_load_and("save_secclass_template", Json::object(),
                         {request("convert_secclass", {{"options", {{"sheet_names", tables}}}}),
                          preview_request("SecClass")});
  ASSERT_EQ(r.size(), 4u);

  const Json& summaries = r[1]["ok"];
  ASSERT_EQ(summaries.size(), 15u);
  EXPECT_EQ(summaries[0]["name"], "Introdução");
  size_t data_rows = 0;
  for (size_t i = 0; i < summaries.size(); ++i) {
    const Json& s = summaries[i];
    bool table = i >= 2;
    EXPECT_EQ(s["is_secclass_v2"], table) << s["name"];
    if (table) {
      EXPECT_EQ(s["name"], tables[i - 2]);
      data_rows += s["row_count"].get<size_t>() - 2;
    }
  }

  const Json& result = r[2]["ok"];
  EXPECT_EQ(result["validation"]["is_valid"], true) << result["validation"].dump();
  EXPECT_EQ(result["stats"]["tables_processed"], 13);
  EXPECT_EQ(result["stats"]["rows_processed"], data_rows);
  EXPECT_EQ(result["stats"]["intermediate_nodes_created"], 0);
  EXPECT_EQ(result["node_count"], data_rows + 13);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(r[3]["ok"].get<std::string>().c_str()));
  std::vector<std::string> top;
  for (auto item : items(top_items(doc))) top.emplace_back(item.child_value("ID"));
  EXPECT_EQ(top, (std::vector<std::string>{"Co", "En", "Ac", "SL", "EF", "Ss", "Pr", "Ma", "FI",
                                           "PM", "Ro", "TE", "Zz"}));
  for (auto item : items(top_items(doc)))
    EXPECT_FALSE(items(item.child("Children")).empty()) << item.child_value("ID");
}

TEST_F(TemplateCli, BsptSampleIsDetectedAndConvertsWithEveryOption) {
  const std::string sheet = "WBS PADRÃO";
  auto convert = [&](bool informatives, bool examples) {
    return request(
        "convert_wbs",
        {{"sheetName", sheet},
         {"options", {{"include_informatives", informatives}, {"include_examples", examples}}}});
  };
  auto r = save_load_and(
      "save_wbs_bspt_template", Json::object(),
      {request("get_wbs_sheet_info", {{"sheetName", sheet}}),
       request("get_sheet_preview", {{"sheetName", sheet}, {"maxRows", 1000}}),
       convert(false, false), convert(true, false), convert(false, true), convert(true, true)});
  ASSERT_EQ(r.size(), 8u);
  ASSERT_EQ(r[1]["ok"].size(), 1u);
  EXPECT_EQ(r[1]["ok"][0]["name"], sheet);

  const Json& info = r[2]["ok"];
  EXPECT_EQ(info["is_bspt"], true);
  EXPECT_EQ(info["system_name"], "WBS - ARTICULADO PARA O MAPA DE QUANTIDADES E TRABALHOS (MQT)");
  ASSERT_EQ(info["columns"].size(), 18u);
  EXPECT_EQ(info["columns"][9], "SECClasS       Código EF");

  // Every one of the eighteen columns is used by some row below the header.
  std::vector<bool> used(18, false);
  size_t informative_rows = 0;
  for (const Json& row : r[3]["ok"]["rows"]) {
    if (row["index"].get<size_t>() < 3) continue;
    const Json& cells = row["cells"];
    for (size_t c = 0; c < cells.size() && c < used.size(); ++c)
      if (!cells[c].get<std::string>().empty()) used[c] = true;
    if (cells.size() > 2 && cells[2] == "I") ++informative_rows;
  }
  for (size_t c = 0; c < used.size(); ++c) EXPECT_TRUE(used[c]) << "column " << c << " unused";
  ASSERT_GT(informative_rows, 0u);

  const Json& plain = r[4]["ok"];
  for (size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(r[i]["ok"]["validation"]["is_valid"], true) << r[i].dump();
    EXPECT_EQ(r[i]["ok"]["bspt_detected"], true);
  }
  const size_t groups = plain["stats"]["groups"], articles = plain["stats"]["articles"];
  EXPECT_GT(groups, 0u);
  EXPECT_GT(articles, 0u);
  EXPECT_EQ(plain["node_count"], groups + articles);
  EXPECT_EQ(r[5]["ok"]["stats"]["informatives_created"], informative_rows);
  EXPECT_EQ(r[5]["ok"]["node_count"], groups + articles + informative_rows);
  EXPECT_EQ(r[6]["ok"]["stats"]["examples_created"], informative_rows);
  EXPECT_EQ(r[7]["ok"]["node_count"], groups + articles + 2 * informative_rows);
}

// The committed workbooks are exactly what the generator writes, and it writes the same bytes
// every time.
TEST(TemplateGenerator, IsReproducibleAndMatchesTheCommittedFiles) {
  const fs::path generator = KALVO_TEMPLATE_GENERATOR;
  auto first = test::make_temp_dir("kalvo-gen-a");
  auto second = test::make_temp_dir("kalvo-gen-b");
  for (const auto& dir : {first, second}) {
    std::string err;
    ASSERT_EQ(test::run_shell(quoted(generator) + " " + quoted(dir), nullptr, &err), 0) << err;
  }
  size_t count = 0;
  for (const auto& wb : templates::all_workbooks()) {
    SCOPED_TRACE(std::string(wb.file_name));
    std::string a = read_file(first / std::string(wb.file_name));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, read_file(second / std::string(wb.file_name)));
    EXPECT_EQ(a, read_file(test::source_dir() / "templates" / std::string(wb.file_name)))
        << "regenerate with: ninja kalvo-templates-regenerate";
    ++count;
  }
  EXPECT_EQ(count, 6u);
  fs::remove_all(first);
  fs::remove_all(second);
}

}  // namespace
}  // namespace kalvo
