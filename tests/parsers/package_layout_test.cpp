// Where a package offers several candidates for one part, the reader takes the first in
// document order, the same on every load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

constexpr int kCandidates = 24;

// `extra_rels` added to the workbook's relationships, `extra_parts` to the package.
std::filesystem::path write_with(const std::string& file, const std::string& sheet_data,
                                 const std::string& extra_rels,
                                 const std::vector<Part>& extra_parts) {
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml(sheet_data)});
  std::vector<Part> parts = package(def);
  for (auto& p : parts)
    if (p.name == "xl/_rels/workbook.xml.rels")
      p.data.insert(p.data.rfind("</Relationships>"), extra_rels);
  parts.insert(parts.end(), extra_parts.begin(), extra_parts.end());
  write_zip(fixture(file), parts);
  return fixture(file);
}

std::string relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + test::kRelTypes + type + "\" Target=\"" +
         target + "\"/>";
}

// Relationships of one kind listed many times: a pick in hash order would take the first
// listed only about once in kCandidates loads.
TEST(PackageLayout, TheFirstListedSharedStringsPartWins) {
  std::string rels;
  std::vector<Part> parts;
  for (int i = 0; i < kCandidates; ++i) {
    const std::string n = std::to_string(i);
    rels += relationship("rIdS" + n, "sharedStrings", "strings" + n + ".xml");
    parts.push_back({"xl/strings" + n + ".xml", test::shared_strings_xml({"<t>" + n + "</t>"})});
  }
  const auto path = write_with("many_strings.xlsx",
                               R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", rels, parts);
  const LoadedWorkbook wb = read_workbook(path.string());
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].data.cell(0, 0), "0");
}

// A date and a plain number give the same text, so the styles' pick shows in the cell kind.
TEST(PackageLayout, TheFirstListedStylesPartWins) {
  for (int date_at : {0, kCandidates - 1}) {
    std::string rels;
    std::vector<Part> parts;
    for (int i = 0; i < kCandidates; ++i) {
      const std::string n = std::to_string(i);
      rels += relationship("rIdT" + n, "styles", "styles" + n + ".xml");
      parts.push_back({"xl/styles" + n + ".xml",
                       std::string("<styleSheet xmlns=\"") + test::kMainNs +
                           "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"" +
                           (i == date_at ? "14" : "0") + "\"/></cellXfs></styleSheet>"});
    }
    const auto path = write_with(
        "many_styles.xlsx", R"(<row r="1"><c r="A1" s="1"><v>45292</v></c></row>)", rels, parts);
    const auto cells = xlsx::read_sheet_cells(path.string(), "S");
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].text, "45292");
    EXPECT_EQ(cells[0].kind == CellKind::DateTime, date_at == 0)
        << "date format in part " << date_at;
  }
}

// Without package relationships the content types name the workbook; of several, the first.
TEST(PackageLayout, TheFirstWorkbookNamedByTheContentTypesWins) {
  PackageDef def;
  def.sheets.push_back(
      {"S", sheet_xml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>)")});
  std::vector<Part> base = package(def);
  std::vector<Part> parts;
  std::string overrides;
  for (const auto& p : base) {
    if (p.name == "_rels/.rels" || p.name == "[Content_Types].xml") continue;
    if (p.name == "xl/workbook.xml" || p.name == "xl/_rels/workbook.xml.rels") {
      for (int i = 0; i < kCandidates; ++i) {
        const std::string n = std::to_string(i);
        std::string data = p.data;
        if (p.name == "xl/workbook.xml") {
          data.replace(data.find("name=\"S\""), 8, "name=\"S" + n + "\"");
          parts.push_back({"xl/book" + n + ".xml", data});
          overrides += "<Override PartName=\"/xl/book" + n +
                       ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                       "spreadsheetml.sheet.main+xml\"/>";
        } else {
          parts.push_back({"xl/_rels/book" + n + ".xml.rels", data});
        }
      }
      continue;
    }
    parts.push_back(p);
  }
  parts.push_back({"[Content_Types].xml",
                   "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                   "package/2006/content-types\"><Default Extension=\"xml\" "
                   "ContentType=\"application/xml\"/>" +
                       overrides + "</Types>"});
  write_zip(fixture("many_books.xlsx"), parts);
  const LoadedWorkbook wb = read_workbook(fixture("many_books.xlsx").string());
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].name, "S0");
}

}  // namespace
}  // namespace kalvo::test
