// `kalvo convert` reads only the sheets its conversion can use: sheets it cannot use, however
// large or broken, change nothing in what it answers, while `kalvo sheets` (load_excel_file)
// still lists every readable sheet. A needed sheet that cannot be read is reported as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/kalvo_cli.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

std::string text(const std::string& ref, const std::string& t) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
}
std::string row(int r, const std::vector<std::string>& cells) {
  std::string out = "<row r=\"" + std::to_string(r) + "\">";
  for (size_t c = 0; c < cells.size(); ++c)
    if (!cells[c].empty())
      out += text(std::string(1, static_cast<char>('A' + c)) + std::to_string(r), cells[c]);
  return out + "</row>";
}
std::string table(const std::string& code, const std::string& title) {
  return sheet_xml(row(1, {code, title + " - tabela de ensaio"}) +
                   row(2, {"Código", "Título", "Nível"}) + row(3, {code + "_10", "Primeiro", "2"}) +
                   row(4, {code + "_10_20", "Segundo", "3"}));
}

const std::string kBroken =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
    row(1, {"x"});

// Every row of the tables again, many times over, as the published combined sheet has them:
// some megabytes, more than the tables together.
std::string combined() {
  std::string rows = row(1, {"Todas as tabelas"}) + row(2, {"Tabela", "Código", "Título SECClasS"});
  for (int r = 3; r < 40000; ++r)
    rows += row(r, {"Co", "Co_" + std::to_string(r), "Título repetido " + std::to_string(r)});
  return sheet_xml(rows);
}

class ConvertNeededSheets : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("kalvo-needed-sheets"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& file, const std::vector<SheetDef>& sheets) {
    const fs::path path = dir_ / file;
    write_zip(path, package({sheets, "", ""}));
    return path;
  }
  fs::path dir_;
};

TEST_F(ConvertNeededSheets, SheetsNotUsedChangeNothing) {
  const SheetDef readme{"Leia-me", sheet_xml(row(1, {"Notas"}) + row(3, {"Mais notas"}))};
  const SheetDef co{"Co-Complexos", table("Co", "Complexos")};
  const SheetDef ss{"Ss-Sistemas", table("Ss", "Sistemas")};
  const SheetDef custom{"Classificacao", sheet_xml(row(1, {"codigo", "titulo"}) +
                                                   row(2, {"1", "Um"}) + row(3, {"1.1", "Um.um"}))};
  const fs::path lean = write("lean.xlsx", {readme, co, ss, custom});
  const fs::path full = write("full.xlsx", {readme,
                                            co,
                                            {"Partida", kBroken},
                                            {"Todas_Tabelas", combined()},
                                            ss,
                                            {"Grafico", "", "chartsheet"},
                                            custom});

  const std::vector<std::vector<std::string>> conversions = {
      {"convert", "secclass"},
      {"convert", "secclass", "--sheet", "Ss-Sistemas", "--sheet", "Co-Complexos"},
      {"convert", "wbs"},
      {"convert", "wbs", "--sheet", "Leia-me"},
      {"convert", "custom"},
  };
  for (auto args : conversions) {
    const std::string what = args[1] + (args.size() > 2 ? " " + args[3] : "");
    args.insert(args.begin() + 2, "");
    args.insert(args.end(), {"-o", "-", "--edition-date", "2025-01-01"});
    args[2] = lean.string();
    const CliRun expected = kalvo(args);
    args[2] = full.string();
    const CliRun got = kalvo(args);
    EXPECT_EQ(got.rc, expected.rc) << what;
    EXPECT_EQ(got.err, expected.err) << what;
    EXPECT_EQ(got.out, expected.out) << what;
    if (args[1] == "secclass") {
      EXPECT_EQ(got.rc, 0) << what << ": " << got.err;
    }
  }

  // The load behind the interface still reads every sheet.
  const CliRun sheets = kalvo({"sheets", full.string()});
  ASSERT_EQ(sheets.rc, 0) << sheets.err;
  for (const char* name :
       {"Leia-me", "Co-Complexos", "Todas_Tabelas", "Ss-Sistemas", "Grafico", "Classificacao"})
    EXPECT_NE(sheets.out.find(name), std::string::npos) << name << "\n" << sheets.out;
  EXPECT_EQ(sheets.out.find("Partida"), std::string::npos) << sheets.out;
}

TEST_F(ConvertNeededSheets, NeededSheetsThatCannotBeReadAreReportedAsBefore) {
  const fs::path path = write("broken.xlsx", {{"Co-Complexos", table("Co", "Complexos")},
                                              {"Ss-Sistemas", kBroken},
                                              {"Classificacao", kBroken}});
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"secclass", "--sheet", "Ss-Sistemas"},
       1,
       "Ss-Sistemas: Folha 'Ss-Sistemas' não encontrada\n"},
      {{"custom"}, 1, "Classificacao: Folha obrigatória 'Classificacao' não encontrada.\n"},
      {{"wbs", "--sheet", "Ss-Sistemas"}, 1, "Ss-Sistemas: Folha 'Ss-Sistemas' não encontrada\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.begin() + 2, path.string());
    args.insert(args.end(), {"-o", "-"});
    const CliRun r = kalvo(args);
    EXPECT_EQ(r.rc, c.rc) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

}  // namespace
}  // namespace kalvo::test
