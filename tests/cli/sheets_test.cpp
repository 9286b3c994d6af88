#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

std::string sheets(const std::filesystem::path& file, int* rc, std::string* err) {
  std::string out;
  *rc =
      run_shell("env -u KALVO_LOG '" + kalvo_binary().string() + "' sheets '" + file.string() + "'",
                &out, err);
  return out;
}

TEST(SheetsCommand, PrintsAnAlignedTableOfTheSummaries) {
  const auto dir = make_temp_dir("kalvo-sheets");
  const auto book = dir / "livro.xlsx";
  write_xlsx(book, {
                       {"Co-Complexos", {{"Co"}, {"Código", "Título", "Nível"}, {"Co_10", "x", 1}}},
                       {"Introdução", {{"Texto"}}},
                       {"_Listas", {{"a", "b"}, {"c"}}},
                       {"Vazia", {}},
                   });
  int rc = -1;
  std::string err;
  const auto out = lines_of(sheets(book, &rc, &err));
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(err, "");
  const std::vector<std::string> expected = {
      "SHEET         ROWS  COLS  FLAGS", "Co-Complexos     3     3  secclass-v2 secclass",
      "Introdução       1     1  wbs",   "_Listas          2     2  -",
      "Vazia            0     0  wbs",
  };
  EXPECT_EQ(out, expected);
  std::filesystem::remove_all(dir);
}

TEST(SheetsCommand, FailureGoesToStandardErrorWithStatusTwo) {
  const auto dir = make_temp_dir("kalvo-sheets");
  int rc = -1;
  std::string err;
  EXPECT_EQ(sheets(dir / "nao-existe.xlsx", &rc, &err), "");
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(err.rfind("Erro ao processar Excel: I/O error: ", 0), 0u) << err;
  EXPECT_TRUE(err.ends_with("\n"));

  std::string out;
  EXPECT_EQ(run_shell("'" + kalvo_binary().string() + "' sheets", &out, &err), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalvo::test
