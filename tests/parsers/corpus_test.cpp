// The reader on other readers' test workbooks and on the published SECClasS tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"
#include "support/sheet_names.hpp"

namespace kalvo::test {
namespace {

namespace fs = std::filesystem;

fs::path corpus(const std::string& folder) { return test::shared_dir() / "corpus" / folder; }

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "MANIFEST.tsv") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Same sheets, same rectangles, same cells.
void expect_same(const LoadedWorkbook& a, const LoadedWorkbook& b, const fs::path& path) {
  ASSERT_EQ(sheet_names(a), sheet_names(b)) << path;
  for (size_t i = 0; i < a.sheets.size(); ++i) {
    const SheetData& x = a.sheets[i].data;
    const SheetData& y = b.sheets[i].data;
    ASSERT_EQ(x.row_count(), y.row_count()) << path << " " << a.sheets[i].name;
    ASSERT_EQ(x.col_count(), y.col_count()) << path << " " << a.sheets[i].name;
    ASSERT_EQ(x.stored_cell_count(), y.stored_cell_count()) << path << " " << a.sheets[i].name;
    for (size_t r = 0; r < x.row_count(); ++r) {
      std::vector<std::pair<size_t, std::string>> cx, cy;
      x.for_each_stored_cell(r, [&](size_t c, std::string_view t) { cx.emplace_back(c, t); });
      y.for_each_stored_cell(r, [&](size_t c, std::string_view t) { cy.emplace_back(c, t); });
      ASSERT_EQ(cx, cy) << path << " " << a.sheets[i].name << " row " << r;
    }
  }
}

TEST(Corpus, EveryWorkbookLoadsOrGetsAClearError) {
  KALVO_REQUIRE_SHARED();
  size_t loaded = 0, refused = 0, sheets = 0, cells = 0;
  // Every part streamed through the chunked path, one worker: must read the same.
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  streamed.max_threads = 1;
  for (const auto& path : files_in(corpus("xlsx"))) {
    try {
      LoadedWorkbook wb = read_workbook(path.string());
      expect_same(wb, xlsx::read_workbook(path.string(), streamed), path);
      ++loaded;
      sheets += wb.sheets.size();
      for (const auto& s : wb.sheets) {
        cells += s.data.stored_cell_count();
        // The rectangle is consistent with what is stored.
        if (s.data.row_count() > 0) {
          EXPECT_GT(s.data.col_count(), 0u) << path << " " << s.name;
          bool first_row_holds = false;
          s.data.for_each_stored_cell(0, [&](size_t, std::string_view) { first_row_holds = true; });
          EXPECT_TRUE(first_row_holds) << path << " " << s.name;
        }
      }
    } catch (const AppError& e) {
      ++refused;
      EXPECT_EQ(e.kind(), AppError::Kind::ExcelProcessing) << path;
      EXPECT_FALSE(e.detail().empty()) << path;
      std::cout << "refused " << path.filename() << ": " << e.detail() << "\n";
    }
  }
  std::cout << "corpus/xlsx: " << loaded << " loaded (" << sheets << " sheets, " << cells
            << " cells), " << refused << " refused\n";
  EXPECT_EQ(loaded + refused, 149u);
  EXPECT_EQ(refused, 0u);
}

TEST(Corpus, WhatOtherReadersExpectOfTheirWorkbooks) {
  KALVO_REQUIRE_SHARED();
  struct Names {
    const char* file;
    std::vector<std::string> names;
  };
  const std::vector<Names> orders = {
      {"calamine__any_sheets.xlsx", {"Visible", "Hidden", "VeryHidden", "Chart"}},
      {"calamine__issue127.xlsx",
       {"Sheet1", "Sheet2", "Sheet3", "Sheet4", "Sheet5", "Sheet6", "Sheet7", "Sheet8"}},
      {"openpyxl__bug137.xlsx", {"Chart1", "Sheet1"}},
      {"openpyxl__contains_chartsheets.xlsx", {"data", "chart", "moredata"}},
      {"sheetjs__BlankSheetTypes.xlsm", {"Sheet1", "Chart1", "Macro1", "Dialog1"}},
      {"sheetjs__sheet_visibility_strict.xlsx", {"Visible", "Hidden", "VeryHidden"}},
      {"sheetjs__wtf_path.xlsx", {"SheetJS", "Hidden"}},
      {"calamine__strict_iso_paths.xlsx", {"ml_out"}},
      {"calamine__issue_530.xlsx", {"出勤分类组织汇总表"}},
      {"xlnt__Issue503_external_link.xlsx", {"步骤信息 "}},
      {"openpyxl__nonstandard_workbook_name.xlsx", {"Sheet1"}},
      {"xlnt__2_minimal.xlsx", {"1"}},
  };
  for (const auto& o : orders) {
    LoadedWorkbook wb = read_workbook((corpus("xlsx") / o.file).string());
    EXPECT_EQ(sheet_names(wb), o.names) << o.file;
  }
  EXPECT_EQ(read_workbook((corpus("xlsx") / "openpyxl__bigfoot.xlsx").string()).sheets.size(),
            1024u);

  struct Cell {
    const char* file;
    const char* sheet;
    size_t row, col;
    std::string text;
  };
  const std::vector<Cell> cells = {
      {"calamine__errors.xlsx", "Feuil1", 0, 0, "#ERROR: Div0"},
      {"calamine__errors.xlsx", "Feuil1", 6, 0, "#ERROR: NA"},
      {"calamine__has_x000D_.xlsx", "Sheet1", 0, 0, "ABC\r\nDEF"},
      {"calamine__has_x000D_inline.xlsx", "Sheet1", 0, 0, "ABC\r\nDEF"},
      {"sheetjs__crlf.xlsx", "Sheet1", 1, 1, "abc\r\ndef"},
      {"calamine__rph.xlsx", "Sheet1", 0, 0, "課きく　毛こ"},
      {"calamine__issue9.xlsx", "Feuil1", 1, 0, "test2 other"},
      {"calamine__richtext-after-plain.xlsx", "Sheet1", 1, 0, "tvalrval1rval2"},
      {"calamine__richtext-namespaced.xlsx", "Sheet1", 0, 0, "inline string\nLine 2\nLine 3"},
      {"calamine__inlineStr_cdata.xlsx", "Sheet1", 0, 0, "Hello CDATA"},
      {"calamine__inlineStr_with_value.xlsx", "Requirements", 1, 3, "1."},
      {"calamine__issue_419.xlsx", "Sheet1", 0, 0, "Hello"},
      {"calamine__date_iso.xlsx", "Sheet", 1, 0, "2021-01-01T10:10:10"},
      {"calamine__date.xlsx", "Sheet1", 0, 0, "44197"},
      {"calamine__date.xlsx", "Sheet1", 2, 0, "10.6320601851852"},
      {"calamine__whitespace_trim.xlsx", "SharedStrings", 0, 1, "  preserved value  "},
      {"calamine__whitespace_trim.xlsx", "inlineStr", 0, 0, "  trimmed value  "},
      {"calamine__encoded_entities.xlsx", "Sheet1", 1, 0, "\n"},
      {"calamine__issues.xlsx", "issue6", 3, 0, "false"},
      {"calamine__issues.xlsx", "spc_chrs", 4, 0, "\""},
      {"calamine__string-ref.xlsx", "Sheet1", 1, 0, "-8086931554011838357"},
      {"calamine__minimal_package.xlsx", "Sheet1", 2, 0, "BKG_NUM"},
      {"calamine__temperature-in-middle.xlsx", "Sheet1", 0, 0, "label"},
      {"xlnt__15_phonetics.xlsx", "1", 0, 0, "秀"},
      {"xlnt__Issue494_shared_string.xlsx", "基础信息", 0, 1, "V1.00"},
      {"sheetjs__xlsx-stream-d-date-cell.xlsx", "Sheet1", 0, 2, "&'\";<>"},
      {"sheetjs__xlsx-stream-d-date-cell.xlsx", "Sheet1", 2, 3, "12345678900000000000000"},
      {"sheetjs__xlsx-stream-d-date-cell.xlsx", "Sheet1", 4, 1, "2014-02-14T08:27:48.765Z"},
      {"sheetjs__sushi.xlsx", "Sheet1", 0, 0, "🍣"},
      {"sheetjs__write.xlsx", "SheetJS", 2, 3, "0.3"},
      {"openpyxl__sample.xlsx", "Sheet2 - Numbers", 8, 3, "true"},
  };
  std::map<std::string, LoadedWorkbook> cache;
  for (const auto& c : cells) {
    auto it = cache.find(c.file);
    if (it == cache.end())
      it = cache.emplace(c.file, read_workbook((corpus("xlsx") / c.file).string())).first;
    const SheetData* sheet = it->second.find(c.sheet);
    ASSERT_NE(sheet, nullptr) << c.file << " " << c.sheet;
    EXPECT_EQ(sheet->cell(c.row, c.col), c.text) << c.file << " " << c.row << "," << c.col;
  }

  // Cells without references read as the workbook Excel re-saved with them.
  auto plain = read_workbook((corpus("xlsx") / "calamine__issue_261.xlsx").string());
  auto fixed = read_workbook((corpus("xlsx") / "calamine__issue_261_fixed_by_excel.xlsx").string());
  const SheetData& a = plain.sheets.at(0).data;
  const SheetData& b = fixed.sheets.at(0).data;
  ASSERT_EQ(a.row_count(), 66u);
  ASSERT_EQ(a.row_count() * a.col_count(), 462u);
  for (size_t r = 0; r < a.row_count(); ++r) EXPECT_EQ(a.row(r), b.row(r)) << r;

  // Dates are told from numbers by their formats, custom ones with quoted text included.
  for (const auto& c : xlsx::read_sheet_cells(
           (corpus("xlsx") / "calamine__date_quoted_format.xlsx").string(), "Sheet1"))
    EXPECT_EQ(c.kind, CellKind::DateTime) << c.row;
  auto dates = xlsx::read_sheet_cells((corpus("xlsx") / "calamine__date.xlsx").string(), "Sheet1");
  ASSERT_EQ(dates.size(), 6u);
  EXPECT_EQ(dates[0].kind, CellKind::DateTime);
  EXPECT_EQ(dates[1].kind, CellKind::Number);    // B1 = 15
  EXPECT_EQ(dates[4].kind, CellKind::DateTime);  // A3, a duration
}

TEST(Corpus, EveryNonWorkbookIsRefusedWithItsText) {
  KALVO_REQUIRE_SHARED();
  const std::string not_zip = "Zip error: invalid Zip archive: Could not find EOCD";
  const std::string no_workbook =
      "Zip error: no workbook part in the package (not an Office Open XML spreadsheet)";
  const std::map<std::string, std::string> expected = {
      {"calamine__pass_protected.xlsx", "Workbook is password protected"},
      {"xlnt__5_encrypted_agile.xlsx", "Workbook is password protected"},
      {"xlnt__6_encrypted_libre.xlsx", "Workbook is password protected"},
      {"xlnt__7_encrypted_standard.xlsx", "Workbook is password protected"},
      {"calamine__pass_protected.xlsb", "Workbook is password protected"},
      {"calamine__pass_protected.ods", no_workbook},
      {"sheetjs__password_2002_40_xor.xls", not_zip},
      {"sheetjs__password_2002_128_strong.xls", not_zip},
      {"calamine__issues.xls", not_zip},
      {"calamine__date.xls", not_zip},
      {"sheetjs__sheet_visibility.xls", not_zip},
      {"calamine__too_small.xls", not_zip},
      {"calamine__issues.xlsb",
       "Zip error: 'xl/workbook.bin' is a binary workbook (.xlsb), not an Office Open XML one"},
      {"calamine__date.xlsb",
       "Zip error: 'xl/workbook.bin' is a binary workbook (.xlsb), not an Office Open XML one"},
      {"sheetjs__sheet_visibility.xlsb",
       "Zip error: 'xl/workbook.bin' is a binary workbook (.xlsb), not an Office Open XML one"},
      {"calamine__issues.ods", no_workbook},
      {"calamine__date.ods", no_workbook},
      {"sheetjs__sheet_visibility.ods", no_workbook},
      {"calamine__issue_594_dos.ods", no_workbook},
      {"sheetjs__crlf.fods", not_zip},
      {"sheetjs__sheet_visibility.xml", not_zip},
      {"sheetjs__Attendance.numbers", no_workbook},
      {"calamine__issue252.xlsx",
       "Zip error: part 'xl/_rels/workbook.xml.rels' inflates beyond the 697 bytes it declares"},
      {"openpyxl__null_file.xlsx", not_zip},
      {"xlnt__1_powerpoint_presentation.xlsx",
       "Zip error: no workbook part in the package: its main part 'ppt/presentation.xml' is "
       "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
  };
  std::map<std::string, size_t> by_text;
  size_t files = 0;
  for (const auto& path : files_in(corpus("bad"))) {
    ++files;
    const std::string name = path.filename().string();
    try {
      read_workbook(path.string());
      ADD_FAILURE() << name << " was read";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::ExcelProcessing) << name;
      auto it = expected.find(name);
      if (it == expected.end()) {
        ADD_FAILURE() << "no expectation for " << name << ": " << e.detail();
      } else {
        EXPECT_EQ(e.detail(), it->second) << name;
      }
      ++by_text[e.detail()];
    }
  }
  EXPECT_EQ(files, expected.size());
  std::cout << "corpus/bad: " << files << " refused\n";
  for (const auto& [text, n] : by_text) std::cout << "  " << n << " x " << text << "\n";
}

TEST(PublishedWorkbook, FifteenSheetsInTabOrder) {
  KALVO_REQUIRE_PUBLISHED_SECCLASS();
  const auto path = test::published_secclass_path();
  LoadedWorkbook wb = read_workbook(path.string());
  EXPECT_EQ(wb.file_name, "secclass-v2.0-published.xlsx");
  ASSERT_EQ(sheet_names(wb), test::published_secclass_tabs());
  const SheetData* co = wb.find("Co-Complexos");
  ASSERT_NE(co, nullptr);
  EXPECT_EQ(co->row(1), (std::vector<std::string>{"Código", "Título", "Nível"}));
  EXPECT_EQ(co->cell(2, 0), "Co_20");
  EXPECT_EQ(co->cell(2, 2), "2");
  const SheetData* all = wb.find("Todas_Tabelas");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->row_count(), 17412u);
  EXPECT_EQ(all->col_count(), 5u);
  EXPECT_EQ(all->cell(0, 1), "Codigo");
}

}  // namespace
}  // namespace kalvo::test
