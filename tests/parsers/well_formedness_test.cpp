// What no conforming XML parser accepts is refused, with the part and the byte offset named:
// in a workbook-level part the load fails, a worksheet is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "parsers/xml_scanner.hpp"
#include "support/package_builder.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

struct Case {
  const char* label;
  std::string inner;   // a string item's content: <t>…</t> and the like
  std::string before;  // put before the whole part
  std::string message;
  std::string marker;  // the fault is at the first occurrence of this in the part
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"reference to a control character", "<t>a&#1;b</t>", "",
       "reference to an invalid character (U+0001)", "&#1;"},
      {"reference to a noncharacter", "<t>a&#xFFFF;b</t>", "",
       "reference to an invalid character (U+FFFF)", "&#xFFFF;"},
      {"raw control character", "<t>a\x01z</t>", "",
       "control character U+0001 is not allowed in XML", "\x01"},
      {"raw U+FFFE", "<t>a\xEF\xBF\xBEz</t>", "", "character U+FFFE is not allowed in XML",
       "\xEF\xBF\xBE"},
      {"invalid UTF-8", "<t>a\xC3(z</t>", "", "invalid UTF-8 (a malformed sequence)", "\xC3("},
      {"lone continuation byte", "<t>a\x80z</t>", "", "invalid UTF-8 (byte 0x80)", "\x80z"},
      {"duplicated attribute", "<t a=\"1\" a=\"2\">x</t>", "", "attribute 'a' appears twice",
       "a=\"2\""},
      {"'<' in an attribute value", "<t a=\"<\">x</t>", "", "'<' in an attribute value", "<\">"},
      {"undeclared element prefix", "<q:t>x</q:t>", "", "namespace prefix 'q' is not declared",
       "q:t"},
      {"undeclared attribute prefix", "<t q:a=\"1\">x</t>", "",
       "namespace prefix 'q' is not declared", "q:a"},
      {"']]>' in text", "<t>a]]>b</t>", "", "']]>' in text", "]]>"},
      {"white space before the XML declaration", "<t>x</t>", " ",
       "XML declaration not at the start of the document", "<?xml"},
  };
  return all;
}

std::string expected_detail(const std::string& part, const std::string& doc, const Case& c) {
  return "Xml error: " + part + ": " + c.message + " (at byte " +
         std::to_string(doc.find(c.marker)) + ")";
}

TEST(WellFormedness, SharedStringsThatAreNotXmlFailTheLoad) {
  for (const auto& c : cases()) {
    PackageDef def;
    def.sheets.push_back(
        {"S", test::sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")});
    def.shared_strings = c.before + test::shared_strings_xml({c.inner});
    write_zip(fixture("bad_strings.xlsx"), package(def));
    try {
      read_workbook(fixture("bad_strings.xlsx").string());
      ADD_FAILURE() << c.label << ": the workbook loaded";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::ExcelProcessing);
      EXPECT_EQ(e.detail(), expected_detail("xl/sharedStrings.xml", def.shared_strings, c))
          << c.label;
    }
  }
}

TEST(WellFormedness, WorksheetsThatAreNotXmlAreLeftOut) {
  for (const auto& c : cases()) {
    const std::string bad =
        c.before + test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + c.inner +
                                   "</is></c></row>");
    PackageDef def;
    def.sheets.push_back({"Bad", bad});
    def.sheets.push_back({"Good", test::sheet_xml(R"(<row r="1"><c r="A1"><v>7</v></c></row>)")});
    write_zip(fixture("bad_sheet.xlsx"), package(def));
    const LoadedWorkbook wb = read_workbook(fixture("bad_sheet.xlsx").string());
    ASSERT_EQ(wb.sheets.size(), 1u) << c.label;
    EXPECT_EQ(wb.sheets[0].name, "Good");
    // The fault itself, as the sheet's own reading reports it.
    try {
      xlsx::read_sheet_cells(fixture("bad_sheet.xlsx").string(), "Bad");
      ADD_FAILURE() << c.label << ": the sheet was read";
    } catch (const xml::XmlError& e) {
      EXPECT_EQ("Xml error: " + std::string(e.what()),
                expected_detail("xl/worksheets/sheet1.xml", bad, c))
          << c.label;
    }
  }
}

// Parts large enough to be read in pieces on several threads are refused alike, whichever
// piece holds the fault.
TEST(WellFormedness, LargePartsReadInPiecesAreRefusedAlike) {
  std::string rows, items;
  const size_t count = 60000;
  for (size_t r = 1; r <= count; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>texto da linha " + n +
            "</t></is></c></row>";
    items += "<si><t>texto partilhado " + n + "</t></si>";
  }
  const std::string sheet = test::sheet_xml(rows);
  const std::string strings = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + test::kMainNs +
                              "\">" + items + "</sst>";
  ASSERT_GT(sheet.size(), 3u << 20);
  ASSERT_GT(strings.size(), 2u << 20);
  for (double where : {0.1, 0.5, 0.9}) {
    std::string bad_sheet = sheet, bad_strings = strings;
    const size_t at_sheet = bad_sheet.find("texto", static_cast<size_t>(sheet.size() * where));
    const size_t at_strings =
        bad_strings.find("texto", static_cast<size_t>(strings.size() * where));
    bad_sheet[at_sheet] = '\x01';
    bad_strings[at_strings] = '\x01';

    PackageDef def;
    def.sheets.push_back({"Bad", bad_sheet});
    def.sheets.push_back({"Good", sheet});
    write_zip(fixture("large_bad_sheet.xlsx"), package(def));
    const LoadedWorkbook wb = read_workbook(fixture("large_bad_sheet.xlsx").string());
    ASSERT_EQ(wb.sheets.size(), 1u) << where;
    EXPECT_EQ(wb.sheets[0].name, "Good");
    EXPECT_EQ(wb.sheets[0].data.row_count(), count);

    def.sheets.pop_back();
    def.sheets[0].xml = test::sheet_xml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
    def.shared_strings = bad_strings;
    write_zip(fixture("large_bad_strings.xlsx"), package(def));
    try {
      read_workbook(fixture("large_bad_strings.xlsx").string());
      ADD_FAILURE() << where << ": the workbook loaded";
    } catch (const AppError& e) {
      EXPECT_EQ(e.detail(),
                "Xml error: xl/sharedStrings.xml: control character U+0001 is not "
                "allowed in XML (at byte " +
                    std::to_string(at_strings) + ")");
    }
  }
}

}  // namespace
}  // namespace kalvo::test
