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
  std::string marker;            // the fault is at the first occurrence of this in the part
  std::string declaration = {};  // replaces the part's XML declaration when set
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
      // Names as XML's Name production and namespaces have them.
      {"element name starting with a digit", "<t>x</t><1a/>", "", "invalid element name '1a'",
       "1a/>"},
      {"element name holding ';'", "<t>x</t><a;b/>", "", "invalid element name 'a;b'", "a;b/>"},
      {"element name starting with '-'", "<t>x</t><-a/>", "", "invalid element name '-a'", "-a/>"},
      {"element name starting with U+00B7",
       "<t>x</t><\xC2\xB7"
       "a/>",
       "",
       "invalid element name '\xC2\xB7"
       "a'",
       "\xC2\xB7"
       "a/>"},
      {"element name holding U+00D7",
       "<t>x</t><a\xC3\x97"
       "b/>",
       "",
       "invalid element name 'a\xC3\x97"
       "b'",
       "a\xC3\x97"
       "b/>"},
      {"element name with two colons", "<t>x</t><a:b:c/>", "", "invalid element name 'a:b:c'",
       "a:b:c/>"},
      {"element name with an empty prefix", "<t>x</t><:a/>", "", "invalid element name ':a'",
       ":a/>"},
      {"local name starting with a digit", "<t>x</t><x:1a xmlns:x=\"u\"/>", "",
       "invalid element name 'x:1a'", "x:1a"},
      {"attribute name starting with a digit", "<t 1x=\"0\">x</t>", "",
       "invalid attribute name '1x'", "1x="},
      {"attribute name holding ';'", "<t a;b=\"0\">x</t>", "", "invalid attribute name 'a;b'",
       "a;b="},
      {"attribute name ending in a colon", "<t a:=\"0\">x</t>", "", "invalid attribute name 'a:'",
       "a:="},
      {"the xmlns prefix declared", "<t xmlns:xmlns=\"u\">x</t>", "",
       "the prefix 'xmlns' may not be declared", "xmlns:xmlns"},
      {"a prefix declared with an empty name", "<t xmlns:q=\"\">x</t>", "",
       "namespace prefix 'q' declared with an empty name", "xmlns:q"},
      // Comments and processing instructions.
      {"'--' inside a comment", "<t>a<!-- x -- y -->b</t>", "", "'--' inside a comment", "-- y"},
      {"comment ending '--->'", "<t>a<!-- x --->b</t>", "", "'--' inside a comment", "--->"},
      {"processing instruction without a target", "<t>a<? x?>b</t>", "",
       "processing instruction without a target", "<? x"},
      {"processing instruction target holding a colon", "<t>a<?a:b x?>b</t>", "",
       "invalid processing instruction target 'a:b'", "a:b x"},
      {"processing instruction target starting with a digit", "<t>a<?1a?>b</t>", "",
       "invalid processing instruction target '1a'", "1a?>"},
      // The XML declaration: version, then encoding, then standalone yes or no.
      {"declaration without a version", "<t>x</t>", "", "XML declaration without a version",
       " encoding", "<?xml encoding=\"UTF-8\"?>"},
      {"declaration with the version after the encoding", "<t>x</t>", "",
       "XML declaration without a version", " encoding",
       "<?xml encoding=\"UTF-8\" version=\"1.0\"?>"},
      {"standalone=\"maybe\"", "<t>x</t>", "",
       "malformed XML declaration: standalone is 'maybe', not yes or no", "maybe",
       "<?xml version=\"1.0\" standalone=\"maybe\"?>"},
      {"a version that is no 1.x", "<t>x</t>", "",
       "malformed XML declaration: version 'abc' is not 1.x", "abc", "<?xml version=\"abc\"?>"},
      {"version 1. without digits", "<t>x</t>", "",
       "malformed XML declaration: version '1.' is not 1.x", "1.\"", "<?xml version=\"1.\"?>"},
      {"an encoding name that is no name", "<t>x</t>", "",
       "malformed XML declaration: encoding name 'UTF 8'", "UTF 8",
       "<?xml version=\"1.0\" encoding=\"UTF 8\"?>"},
      {"the encoding after standalone", "<t>x</t>", "", "malformed XML declaration", "encoding",
       "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>"},
      {"garbage after the values", "<t>x</t>", "", "malformed XML declaration", "x?>",
       "<?xml version=\"1.0\" x?>"},
      {"no white space between the values", "<t>x</t>", "",
       "malformed XML declaration: white space expected before 'encoding'", "encoding",
       "<?xml version=\"1.0\"encoding=\"UTF-8\"?>"},
      {"a value not quoted", "<t>x</t>", "", "malformed XML declaration: value must be quoted",
       "1.0?>", "<?xml version=1.0?>"},
  };
  return all;
}

// The part as the case has it: its declaration replaced, then what goes before it.
std::string with_case(const Case& c, std::string part) {
  if (!c.declaration.empty()) part.replace(0, part.find("?>") + 2, c.declaration);
  return c.before + part;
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
    def.shared_strings = with_case(c, test::shared_strings_xml({c.inner}));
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
        with_case(c, test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + c.inner +
                                     "</is></c></row>"));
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

TEST(WellFormedness, WorkbookPartsThatAreNotXmlFailTheLoad) {
  for (const auto& c : cases()) {
    PackageDef def;
    def.sheets.push_back({"S", test::sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")});
    auto parts = package(def);
    std::string doc;
    for (auto& p : parts) {
      if (p.name != "xl/workbook.xml") continue;
      p.data.insert(p.data.rfind("</workbook>"), "<extra>" + c.inner + "</extra>");
      doc = p.data = with_case(c, p.data);
    }
    write_zip(fixture("bad_workbook.xlsx"), parts);
    try {
      read_workbook(fixture("bad_workbook.xlsx").string());
      ADD_FAILURE() << c.label << ": the workbook loaded";
    } catch (const AppError& e) {
      EXPECT_EQ(e.detail(), expected_detail("xl/workbook.xml", doc, c)) << c.label;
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
