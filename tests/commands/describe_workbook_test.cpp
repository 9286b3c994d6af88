// describe_workbook through `kalvo invoke`, on workbooks the real reader reads: the templates
// the application hands out, the published SECClasS workbook and an empty workbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/invoke.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

Json load(const std::filesystem::path& path) {
  return request("load_excel_file", {{"path", path.string()}});
}

// The answer of describe_workbook after loading `path`.
std::string described(const std::filesystem::path& path) {
  auto out = invoke({load(path), request("describe_workbook")});
  EXPECT_EQ(out.size(), 2u);
  if (out.size() != 2) return {};
  EXPECT_TRUE(out[0].contains("ok")) << path << ": " << out[0].dump();
  return out[1].dump();
}

const std::string kSecclassTables =
    R"(["Co-Complexos","En-Entidades","Ac-Atividades","SL-Espaços&Locais",)"
    R"("EF-Elementos&Funções","Ss-Sistemas","Pr-Produtos","Ma-Materiais",)"
    R"("FI-FormasInformação","PM-GestãoProjeto","Ro-Agentes",)"
    R"("TE-Ferramentas&Equipamentos","Zz-CAD&Modelação"])";

TEST(DescribeWorkbook, TheTemplatesAreDescribedAsTheirPages) {
  const std::filesystem::path dir = source_dir() / "templates";
  // The custom templates hold one sheet, the custom sheet, which is also the WBS working sheet.
  const auto custom = [](const std::string& sheet) {
    return R"({"ok":{"suggested_page":"custom","secclass_tables":[],"wbs_sheet":")" + sheet +
           R"(","wbs_is_bspt":false,"custom_sheet":")" + sheet + R"(","bspt_sheets":[]}})";
  };
  const std::pair<const char*, std::string> expected[] = {
      {"secclass-v2.0.xlsx",
       R"({"ok":{"suggested_page":"secclass","secclass_tables":)" + kSecclassTables +
           R"(,"wbs_sheet":"Introdução","wbs_is_bspt":false,"custom_sheet":null,"bspt_sheets":[]}})"},
      {"bspt-wbs-articulado-v01-2025.xlsx",
       R"({"ok":{"suggested_page":"wbs","secclass_tables":[],"wbs_sheet":"WBS PADRÃO",)"
       R"("wbs_is_bspt":true,"custom_sheet":null,"bspt_sheets":["WBS PADRÃO"]}})"},
      {"personalizado-base.xlsx", custom("Classificacao")},
      {"personalizado-exemplo-edificio.xlsx", custom("Classificacao")},
      {"personalizado-base-en.xlsx", custom("Classification")},
      {"personalizado-exemplo-edificio-en.xlsx", custom("Classification")},
  };
  for (const auto& [file, answer] : expected) EXPECT_EQ(described(dir / file), answer) << file;
}

TEST(DescribeWorkbook, PublishedSecclassWorkbook) {
  KALVO_REQUIRE_PUBLISHED_SECCLASS();
  EXPECT_EQ(
      described(published_secclass_path()),
      R"({"ok":{"suggested_page":"secclass","secclass_tables":)" + kSecclassTables +
          R"(,"wbs_sheet":"Introdução","wbs_is_bspt":false,"custom_sheet":null,"bspt_sheets":[]}})");
}

TEST(DescribeWorkbook, EmptyWorkbooksSuggestNoPage) {
  const auto dir = make_temp_dir("kalvo-describe");
  const auto no_sheets = dir / "sem-folhas.xlsx";
  write_zip(no_sheets, package({{}, "", ""}));
  const auto empty_sheet = dir / "folha-vazia.xlsx";
  write_xlsx(empty_sheet, {{"Folha1", {}}});
  EXPECT_EQ(described(no_sheets),
            R"({"ok":{"suggested_page":null,"secclass_tables":[],"wbs_sheet":null,)"
            R"("wbs_is_bspt":false,"custom_sheet":null,"bspt_sheets":[]}})");
  EXPECT_EQ(described(empty_sheet),
            R"({"ok":{"suggested_page":null,"secclass_tables":[],"wbs_sheet":"Folha1",)"
            R"("wbs_is_bspt":false,"custom_sheet":null,"bspt_sheets":[]}})");
  std::filesystem::remove_all(dir);
}

TEST(DescribeWorkbook, NeedsALoadedWorkbookAndDescribesTheLatest) {
  const auto dir = make_temp_dir("kalvo-describe");
  const auto custom = source_dir() / "templates" / "personalizado-base.xlsx";
  auto out = invoke({
      request("describe_workbook"),
      request("describe_workbook", {{"ignored", 1}}),
      load(custom),
      load(dir / "nao-existe.xlsx"),
      request("describe_workbook"),
      load(source_dir() / "templates" / "bspt-wbs-articulado-v01-2025.xlsx"),
      request("describe_workbook"),
  });
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0].dump(), R"({"err":"Nenhum ficheiro Excel carregado"})");
  EXPECT_EQ(out[1].dump(), R"({"err":"Nenhum ficheiro Excel carregado"})");
  ASSERT_TRUE(out[3].contains("err")) << out[3].dump();
  // A failed load leaves the workbook before it.
  EXPECT_EQ(out[4]["ok"]["custom_sheet"], "Classificacao");
  EXPECT_EQ(out[6]["ok"]["suggested_page"], "wbs");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalvo::test
