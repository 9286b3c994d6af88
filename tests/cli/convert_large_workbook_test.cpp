// `kalvo convert` on a workbook large enough that it validates and then converts, giving back
// each table's cells as the tree takes them in: the document is the one a host that keeps
// the workbook (`kalvo invoke`: load, convert, export) writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/kalvo_cli.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

TEST(ConvertLargeWorkbook, GivingBackCellsWhileConvertingWritesTheSameDocument) {
  const fs::path dir = make_temp_dir("kalvo-large-convert");
  std::vector<FixtureRow> big = {{"Lg", "Grande - muitas linhas"}, {"Código", "Título", "Nível"}};
  for (int i = 0; big.size() < 210'000; ++i) {
    const std::string group = "Lg_" + std::to_string(i / 500);
    if (i % 500 == 0) big.push_back({group, "Grupo " + std::to_string(i / 500), 2});
    big.push_back({group + "_" + std::to_string(i), "Item " + std::to_string(i % 700), 3});
  }
  const std::vector<FixtureRow> small = {{"Co", "Complexos - pequena"},
                                         {"Código", "Título", "Nível"},
                                         {"Co_10", "Dez", 2},
                                         {"Co_10_20", "Vinte", 3}};
  const fs::path book = dir / "large.xlsx";
  write_xlsx(book, {{"Lg-Grande", big}, {"Co-Complexos", small}});

  const CliRun cli = kalvo({"convert", "secclass", book.string(), "-o", "-"});
  ASSERT_EQ(cli.rc, 0) << cli.err;

  const fs::path exported = dir / "kept.xml";
  const auto answers = invoke(
      {request("load_excel_file", {{"path", book.string()}}),
       request("convert_secclass", {{"options", {{"sheet_names", {"Lg-Grande", "Co-Complexos"}}}}}),
       request("export_xml",
               {{"exportType", "SecClass"}, {"path", exported.string()}, {"metadata", nullptr}})});
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[2].contains("ok")) << answers[2];
  EXPECT_TRUE(cli.out == read_file(exported))
      << cli.out.size() << " bytes against " << read_file(exported).size();
  EXPECT_NE(cli.out.find("<ID>Lg_300_150000</ID>"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kalvo::test
