// The reader's limits on hostile packages, each with the text the user is shown (the display
// text of the load's error), and proof that workbooks of a sane size stay well inside them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/sheet_names.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

// What loading `path` shows the user: the error's display text, or nothing when it loads.
std::optional<std::string> shown(const std::filesystem::path& path,
                                 const xlsx::Limits& limits = {}) {
  try {
    xlsx::read_workbook(path.string(), limits);
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::ExcelProcessing);
    return e.display();
  }
  return std::nullopt;
}

std::string nested(size_t depth, const std::string& name = "x") {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "<" + name + ">";
  for (size_t i = 0; i < depth; ++i) s += "</" + name + ">";
  return s;
}

std::string cells(size_t n, const std::string& cell = "<c><v>1</v></c>") {
  std::string s = "<row>";
  for (size_t i = 0; i < n; ++i) s += cell;
  return s + "</row>";
}

// Limits small enough that a package past them is small too.
xlsx::Limits tight_limits() {
  xlsx::Limits tight;
  tight.max_shared_strings = 1000;
  tight.max_cells = 1000;
  tight.max_cell_text_bytes = 1000;
  tight.max_sheets = 3;
  return tight;
}

// `got` is `expected`, or starts with it when it ends in "..." (a text that goes on with a byte
// offset, or whichever sheet hit the limit first).
void expect_shown(const std::string& got, const std::string& expected) {
  const std::string& e = expected;
  if (e.size() > 3 && e.compare(e.size() - 3, 3, "...") == 0)
    EXPECT_EQ(got.substr(0, e.size() - 3), e.substr(0, e.size() - 3)) << got;
  else
    EXPECT_EQ(got, e);
}

TEST(ReaderLimits, DefaultsHoldExcelsOwnMaxima) {
  // Excel's own maxima fit: 32,767 characters in a cell (here all three bytes long), and
  // elements as deep as any part of a workbook nests them.
  std::string longest;
  for (int i = 0; i < 32767; ++i) longest += "\xE2\x82\xAC";  // €
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                       longest + "</t></is></c></row>")});
  def.shared_strings = test::shared_strings_xml({"<r><rPr><b/></rPr><t>" + longest + "</t></r>"});
  write_zip(fixture("excel-maxima.xlsx"), package(def));
  EXPECT_EQ(read_workbook(fixture("excel-maxima.xlsx").string()).find("S")->cell(0, 0), longest);
}

// Every limit lets a package at the limit through and refuses one a step past it, with the
// limit's own text: the defaults where a package at them is small, smaller limits otherwise.
TEST(ReaderLimits, EachLimitTakesItsMaximumAndRefusesOneMore) {
  const xlsx::Limits tight = tight_limits();
  const size_t text_bytes = xlsx::Limits{}.max_cell_text_bytes;

  auto styles_nested = [](size_t levels) {  // the styleSheet element and levels - 1 inside it
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml("")});
    d.styles = "<styleSheet>" + nested(levels - 1) + "</styleSheet>";
    return d;
  };
  auto attributes = [](size_t n) {
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml("")});
    std::string attrs;
    for (size_t i = 0; i < n; ++i) attrs += " a" + std::to_string(i) + "=\"\"";
    d.styles = "<styleSheet><numFmts" + attrs + "/></styleSheet>";
    return d;
  };
  auto inline_text = [](size_t bytes) {
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml("<row><c t=\"inlineStr\"><is><t>" + std::string(bytes, 'a') +
                                       "</t></is></c></row>")});
    return d;
  };
  auto shared = [](size_t n) {
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    d.shared_strings = test::shared_strings_xml(std::vector<std::string>(n, "<t>s</t>"));
    return d;
  };
  auto cell_count = [](size_t n) {
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml(cells(n))});
    return d;
  };
  auto sheet_count = [](size_t n) {
    PackageDef d;
    for (size_t i = 0; i < n; ++i) d.sheets.push_back({"F" + std::to_string(i), sheet_xml("")});
    return d;
  };

  struct Case {
    const char* what;
    PackageDef at_limit, past_it;
    xlsx::Limits limits;
    std::string refused;
  };
  const Case cases[] = {
      {"nesting, default",
       styles_nested(xml::kMaxDepth),
       styles_nested(xml::kMaxDepth + 1),
       {},
       "Erro ao processar Excel: Xml error: xl/styles.xml: elements nested deeper than 256 "
       "levels (at byte ..."},
      {"attributes, default",
       attributes(xml::kMaxAttributes),
       attributes(xml::kMaxAttributes + 1),
       {},
       "Erro ao processar Excel: Xml error: xl/styles.xml: more than 1024 attributes on one "
       "element (at byte ..."},
      {"a cell's text, default",
       inline_text(text_bytes),
       inline_text(text_bytes + 1),
       {},
       "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: a cell's text is longer "
       "than 1048576 bytes"},
      {"shared strings", shared(1000), shared(1001), tight,
       "Erro ao processar Excel: Xml error: xl/sharedStrings.xml: more than 1000 shared "
       "strings"},
      {"cells", cell_count(1000), cell_count(1001), tight,
       "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: more than 1000 cells in "
       "the workbook"},
      {"sheets", sheet_count(3), sheet_count(4), tight,
       "Erro ao processar Excel: Xml error: xl/workbook.xml: more than 3 sheets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = fixture("limit.xlsx");
    write_zip(path, package(c.at_limit));
    EXPECT_EQ(shown(path, c.limits), std::nullopt);
    write_zip(path, package(c.past_it));
    const auto got = shown(path, c.limits);
    ASSERT_TRUE(got.has_value()) << "the package past the limit loaded";
    expect_shown(*got, c.refused);
  }
}

TEST(ReaderLimits, ThreeMillionCellsLoad) {
  // 1,500 rows of 2,000 numbers: 3 million cells, about 60 MB of sheet XML.
  std::string rows;
  const std::string row = cells(2000);
  for (int r = 0; r < 1500; ++r) rows += row;
  PackageDef def;
  def.sheets.push_back({"Big", sheet_xml(rows)});
  write_zip(fixture("three-million.xlsx"), package(def));
  LoadedWorkbook wb = read_workbook(fixture("three-million.xlsx").string());
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].data.row_count(), 1500u);
  EXPECT_EQ(wb.sheets[0].data.col_count(), 2000u);
  EXPECT_EQ(wb.sheets[0].data.stored_cell_count(), 3000000u);
}

TEST(ReaderLimits, PublishedWorkbooksLoad) {
  KALVO_REQUIRE_SHARED();
  for (const auto& e : std::filesystem::directory_iterator(test::shared_dir() / "data")) {
    if (e.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(e.path().string());
    EXPECT_EQ(shown(e.path()), std::nullopt);
  }
}

// Each case: the package, the limits it is read with, and what the user sees.
TEST(ReaderLimits, HostilePackagesGetClearErrors) {
  const xlsx::Limits tight = tight_limits();

  struct Case {
    const char* what;
    PackageDef def;
    xlsx::Limits limits;
    std::string expected;
  };
  auto one_sheet = [](const std::string& data) {
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml(data)});
    return d;
  };
  auto with_shared = [](std::vector<std::string> items) {
    PackageDef d;
    d.sheets.push_back({"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    d.shared_strings = test::shared_strings_xml(items);
    return d;
  };
  auto sheets_named = [](std::vector<std::string> names) {
    PackageDef d;
    for (const auto& n : names) d.sheets.push_back({n, sheet_xml("")});
    return d;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"styles nested too deep",
       [] {
         PackageDef d;
         d.sheets.push_back({"S", sheet_xml("")});
         d.styles = "<styleSheet>" + nested(300) + "</styleSheet>";
         return d;
       }(),
       {},
       "Erro ao processar Excel: Xml error: xl/styles.xml: elements nested deeper than 256 "
       "levels (at byte ..."});
  cases.push_back({"an element with too many attributes",
                   [] {
                     PackageDef d;
                     d.sheets.push_back({"S", sheet_xml("")});
                     std::string attrs;
                     for (int i = 0; i < 1025; ++i) attrs += " a" + std::to_string(i) + "=\"\"";
                     d.styles = "<styleSheet><numFmts" + attrs + "/></styleSheet>";
                     return d;
                   }(),
                   {},
                   "Erro ao processar Excel: Xml error: xl/styles.xml: more than 1024 attributes "
                   "on one element (at byte ..."});
  cases.push_back(
      {"shared strings nested too deep",
       with_shared({nested(300)}),
       {},
       "Erro ao processar Excel: Xml error: xl/sharedStrings.xml: elements nested deeper "
       "than 256 levels (at byte ..."});
  std::vector<std::string> many(1001, "<t>s</t>");
  cases.push_back(
      {"too many shared strings", with_shared(many), tight,
       "Erro ao processar Excel: Xml error: xl/sharedStrings.xml: more than 1000 shared "
       "strings"});
  cases.push_back({"a shared string too long",
                   with_shared({"<t>" + std::string(1001, 'a') + "</t>"}), tight,
                   "Erro ao processar Excel: Xml error: xl/sharedStrings.xml: a shared string is "
                   "longer than 1000 bytes"});
  cases.push_back({"a shared string too long in runs",
                   with_shared({"<r><t>" + std::string(600, 'a') + "</t></r><r><t>" +
                                std::string(600, 'a') + "</t></r>"}),
                   tight,
                   "Erro ao processar Excel: Xml error: xl/sharedStrings.xml: a shared string is "
                   "longer than 1000 bytes"});
  cases.push_back({"too many cells in one sheet", one_sheet(cells(1001)), tight,
                   "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: more than 1000 "
                   "cells in the workbook"});
  {
    PackageDef d;
    d.sheets.push_back({"A", sheet_xml(cells(600))});
    d.sheets.push_back({"B", sheet_xml(cells(600))});
    cases.push_back(
        {"too many cells in all sheets", d, tight,
         "Erro ao processar Excel: Xml error: xl/worksheets/sheet..."});  // either sheet
  }
  cases.push_back({"an inline string too long",
                   one_sheet("<row><c t=\"inlineStr\"><is><t>" + std::string(1001, 'a') +
                             "</t></is></c></row>"),
                   tight,
                   "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: a cell's text is "
                   "longer than 1000 bytes"});
  cases.push_back(
      {"a formula result too long",
       one_sheet("<row><c t=\"str\"><f>A2</f><v>" + std::string(1001, 'a') + "</v></c></row>"),
       tight,
       "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: a cell's text is "
       "longer than 1000 bytes"});
  cases.push_back({"a number too long",
                   one_sheet("<row><c><v>" + std::string(1001, '1') + "</v></c></row>"), tight,
                   "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: a cell's text is "
                   "longer than 1000 bytes"});
  cases.push_back({"an inline string of more than a mebibyte (default limit)",
                   one_sheet("<row><c t=\"inlineStr\"><is><t>" + std::string((1 << 20) + 1, 'a') +
                             "</t></is></c></row>"),
                   {},
                   "Erro ao processar Excel: Xml error: xl/worksheets/sheet1.xml: a cell's text is "
                   "longer than 1048576 bytes"});
  cases.push_back({"too many sheets", sheets_named({"A", "B", "C", "D"}), tight,
                   "Erro ao processar Excel: Xml error: xl/workbook.xml: more than 3 sheets"});
  cases.push_back({"two sheets of one name",
                   sheets_named({"Folha", "Outra", "Folha"}),
                   {},
                   "Erro ao processar Excel: Xml error: xl/workbook.xml: two sheets are named "
                   "'Folha'"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = fixture("hostile.xlsx");
    write_zip(path, package(c.def));
    auto got = shown(path, c.limits);
    ASSERT_TRUE(got.has_value()) << "the package loaded";
    expect_shown(*got, c.expected);
  }
}

TEST(ReaderLimits, NamesThatDifferOnlyInCaseAreKeptAndEqualNamesAreTold) {
  PackageDef def;
  for (const char* n : {"Folha", "folha", "FOLHA"}) def.sheets.push_back({n, sheet_xml("")});
  write_zip(fixture("case.xlsx"), package(def));
  EXPECT_EQ(sheet_names(read_workbook(fixture("case.xlsx").string())),
            (std::vector<std::string>{"Folha", "folha", "FOLHA"}));

  // Two names the same once their references are decoded.
  PackageDef twice;
  for (const char* n : {"A&#xE9;", "A\xC3\xA9"}) twice.sheets.push_back({n, sheet_xml("")});
  write_zip(fixture("twice.xlsx"), package(twice));
  EXPECT_EQ(
      shown(fixture("twice.xlsx")),
      "Erro ao processar Excel: Xml error: xl/workbook.xml: two sheets are named 'A\xC3\xA9'");
}

// A worksheet that breaks the rules of a worksheet is left out, as an unreadable sheet is; the
// rest of the workbook loads.
TEST(ReaderLimits, WorksheetsBeyondTheFormatAreLeftOut) {
  PackageDef def;
  def.sheets = {
      {"Good", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"Deep", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + nested(300))},
      {"BeyondXFD", sheet_xml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")},
      {"BeyondRow", sheet_xml("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")},
      {"Missing", ""},
      {"Last", sheet_xml("<row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row>")},
  };
  write_zip(fixture("beyond.xlsx"), package(def));
  LoadedWorkbook wb = read_workbook(fixture("beyond.xlsx").string());
  EXPECT_EQ(sheet_names(wb), (std::vector<std::string>{"Good", "Last"}));
  EXPECT_EQ(wb.find("Last")->cell(0, 0), "9");
}

// Relationship targets that leave the package, or name no part in it, reach nothing outside
// the package: a worksheet behind one is left out, a workbook behind one is not found.
TEST(ReaderLimits, RelationshipTargetsOutsideThePackageReachNothing) {
  PackageDef def;
  def.sheets = {{"Good", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
                {"Escapes", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")},
                {"Absent", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")}};
  std::vector<Part> parts = package(def);
  for (auto& p : parts) {
    if (p.name != "xl/_rels/workbook.xml.rels") continue;
    // sheet2 escapes the package (and, were ".." clamped at the root, would name the copy
    // placed at the package's root); sheet3 names a part that is not there.
    auto replace = [&](const std::string& from, const std::string& to) {
      p.data.replace(p.data.find(from), from.size(), to);
    };
    replace("worksheets/sheet2.xml", "../../../../worksheets/sheet2.xml");
    replace("worksheets/sheet3.xml", "worksheets/nothing.xml");
  }
  parts.push_back(
      {"worksheets/sheet2.xml", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>")});
  write_zip(fixture("targets.xlsx"), parts);
  LoadedWorkbook wb = read_workbook(fixture("targets.xlsx").string());
  EXPECT_EQ(sheet_names(wb), (std::vector<std::string>{"Good"}));

  // The package's own relationship: a workbook outside the package is no workbook.
  std::vector<Part> outside = package(def);
  outside.erase(std::remove_if(outside.begin(), outside.end(),
                               [](const Part& p) {
                                 return p.name == "[Content_Types].xml" ||
                                        p.name == "xl/workbook.xml";
                               }),
                outside.end());
  for (auto& p : outside)
    if (p.name == "_rels/.rels")
      p.data.replace(p.data.find("xl/workbook.xml"), 15, "../../etc/workbook.xml");
  outside.push_back({"etc/workbook.xml", "<workbook><sheets/></workbook>"});
  write_zip(fixture("outside.xlsx"), outside);
  EXPECT_EQ(
      shown(fixture("outside.xlsx")),
      "Erro ao processar Excel: Zip error: no workbook part in the package (not an Office Open "
      "XML spreadsheet)");
}

// Zip bombs at the default limits, as the user meets them.
TEST(ReaderLimits, ZipBombsAtTheDefaultLimits) {
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml(std::string(4 << 20, ' '))});
  const auto path = fixture("bomb-default.xlsx");
  write_zip(path, package(def));
  test::patch_declared_size(path, "xl/worksheets/sheet1.xml", 100);
  EXPECT_EQ(shown(path),
            "Erro ao processar Excel: Zip error: part 'xl/worksheets/sheet1.xml' "
            "inflates beyond the 100 bytes it declares");
  write_zip(path, package(def));
  test::patch_declared_size(path, "xl/worksheets/sheet1.xml", (1u << 30) + 1);
  EXPECT_EQ(shown(path),
            "Erro ao processar Excel: Zip error: part 'xl/worksheets/sheet1.xml' "
            "declares 1073741825 bytes inflated, over the limit of 1073741824");
}

}  // namespace
}  // namespace kalvo::test
