// The workbook reader on small workbooks: written by a spreadsheet writer where it can, made by
// hand for the constructs a writer never produces.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/app_error.hpp"
#include "base/log.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/sheet_names.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

std::vector<std::vector<std::string>> rows_of(const SheetData& d) {
  std::vector<std::vector<std::string>> out;
  for (size_t r = 0; r < d.row_count(); ++r) out.push_back(d.row(r));
  return out;
}

// A one-sheet package around `sheet_data`, with optional shared strings and styles.
LoadedWorkbook read_one(const std::string& file, const std::string& sheet_data,
                        const std::vector<std::string>& shared = {},
                        const std::string& styles = {}) {
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml(sheet_data)});
  if (!shared.empty()) def.shared_strings = test::shared_strings_xml(shared);
  def.styles = styles;
  write_zip(fixture(file), package(def));
  return read_workbook(fixture(file).string());
}

TEST(ReadWorkbook, WrittenWorkbookKeepsTabOrderTextsAndTheRectangle) {
  const auto path = fixture("written.xlsx");
  test::write_xlsx(
      path, {
                {"Zeta", {{"  padded  ", 3, 2.5}, {"   ", 1e20, 1e-7}}, 0, 0},
                {"Alpha", {{0.1, FixtureCell::boolean(true), FixtureCell::boolean(false)}}, 4, 2},
                {"Middle", {{"a", FixtureCell(), FixtureCell(), "d"}}, 0, 0},
                {"Empty", {}, 0, 0},
            });
  LoadedWorkbook wb = read_workbook(path.string());
  EXPECT_EQ(wb.file_name, "written.xlsx");
  EXPECT_EQ(wb.path, path.string());
  ASSERT_EQ(sheet_names(wb), (std::vector<std::string>{"Zeta", "Alpha", "Middle", "Empty"}));
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(rows_of(wb.sheets[0].data),
            (Rows{{"  padded  ", "3", "2.5"}, {"   ", "100000000000000000000", "0.0000001"}}));
  // Data from C5: row 0 is sheet row 5, column 0 is column C.
  const SheetData& alpha = wb.sheets[1].data;
  EXPECT_EQ(alpha.row_count(), 1u);
  EXPECT_EQ(alpha.col_count(), 3u);
  EXPECT_EQ(rows_of(alpha), (Rows{{"0.1", "true", "false"}}));
  // Values only in A1 and D1: one row of four texts, the middle two empty.
  EXPECT_EQ(rows_of(wb.sheets[2].data), (Rows{{"a", "", "", "d"}}));
  EXPECT_EQ(wb.sheets[3].data.row_count(), 0u);
  EXPECT_EQ(wb.sheets[3].data.col_count(), 0u);
}

TEST(ReadWorkbook, CellKindsOfHandMadeSheets) {
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"0.00&quot; m&quot;\"/></numFmts>"
      "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
      "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"4\"/></cellXfs></styleSheet>";
  const std::string data =
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c>"  // shared, rich text with phonetics
      "<c r=\"B1\" t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c>"
      "<c r=\"C1\" t=\"str\"><f>A1</f><v>CR_x000D_LF_x005F_x</v></c>"
      "<c r=\"D1\" t=\"e\"><v>#SPILL!</v></c>"
      "<c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"F1\" t=\"d\"><v>2024-01-01T12:00:00</v></c>"
      "<c r=\"G1\" t=\"b\"><v>1</v></c>"
      "</row><row r=\"2\">"
      "<c r=\"A2\" s=\"1\"><v>45292</v></c>"    // built-in date format 14
      "<c r=\"B2\" s=\"2\"><v>45292.5</v></c>"  // custom date
      "<c r=\"C2\" s=\"3\"><v>1.25</v></c>"     // [h]:mm duration
      "<c r=\"D2\" s=\"4\"><v>3</v></c>"        // quoted unit: a number
      "<c r=\"E2\" s=\"5\"><v>1234.5</v></c>"   // #,##0.00: a number
      "<c r=\"F2\"><f>SUM(A1)</f><v>7</v></c>"  // formula, cached number
      "<c r=\"G2\"><f>NOW()</f></c>"            // formula, no cached value: no cell
      "</row>";
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml(data)});
  def.shared_strings = test::shared_strings_xml(
      {"<r><rPr><b/></rPr><t xml:space=\"preserve\">漢 </t></r><r><t>字</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh><phoneticPr fontId=\"1\"/>"});
  def.styles = styles;
  const auto path = fixture("kinds.xlsx");
  write_zip(path, package(def));

  auto cells = xlsx::read_sheet_cells(path.string(), "S");
  struct Expect {
    uint32_t row, col;
    CellKind kind;
    std::string text;
  };
  const std::vector<Expect> expected = {
      {0, 0, CellKind::Text, "漢 字"},         {0, 1, CellKind::Text, "inline"},
      {0, 2, CellKind::Text, "CR\rLF_x"},      {0, 3, CellKind::Error, "#SPILL!"},
      {0, 4, CellKind::Error, "#ERROR: Div0"}, {0, 5, CellKind::IsoDateTime, "2024-01-01T12:00:00"},
      {0, 6, CellKind::Boolean, "true"},       {1, 0, CellKind::DateTime, "45292"},
      {1, 1, CellKind::DateTime, "45292.5"},   {1, 2, CellKind::DateTime, "1.25"},
      {1, 3, CellKind::Number, "3"},           {1, 4, CellKind::Number, "1234.5"},
      {1, 5, CellKind::Number, "7"},
  };
  ASSERT_EQ(cells.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cells[i].row, expected[i].row) << i;
    EXPECT_EQ(cells[i].col, expected[i].col) << i;
    EXPECT_EQ(cells[i].kind, expected[i].kind) << i << " " << cells[i].text;
    EXPECT_EQ(cells[i].text, expected[i].text) << i;
  }
  // read_workbook gives the same texts.
  LoadedWorkbook wb = read_workbook(path.string());
  ASSERT_EQ(wb.sheets.size(), 1u);
  EXPECT_EQ(wb.sheets[0].data.cell(0, 0), "漢 字");
  EXPECT_EQ(wb.sheets[0].data.cell(1, 1), "45292.5");
  EXPECT_EQ(wb.sheets[0].data.col_count(), 7u);
}

// A cell whose number is too small for a double keeps its sheet, on the plain path and the
// events' alike; text that is no number still leaves the sheet out.
TEST(ReadWorkbook, NumbersBelowTheSmallestDoubleReadAsZero) {
  PackageDef def;
  def.sheets.push_back(
      {"Tiny", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1E-400</v></c><c r=\"B1\"><v>-1E-400</v></c>"
                         "<c r=\"C1\" s=\"0\"><v> 1e-310 </v></c><c r=\"D1\"><v>+2e-999</v></c>"
                         "<c r=\"E1\"><f>A1*2</f><v>1E-400</v></c></row>")});
  def.sheets.push_back(
      {"NotANumber", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1E-400x</v></c></row>")});
  write_zip(fixture("tiny-numbers.xlsx"), package(def));
  for (bool plain : {true, false}) {
    xlsx::Limits limits;
    limits.plain_markup = plain;
    const LoadedWorkbook wb = xlsx::read_workbook(fixture("tiny-numbers.xlsx").string(), limits);
    EXPECT_EQ(sheet_names(wb), std::vector<std::string>{"Tiny"}) << plain;
    ASSERT_NE(wb.find("Tiny"), nullptr);
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(rows_of(*wb.find("Tiny")),
              (Rows{{"0", "0", "0." + std::string(309, '0') + "1", "0", "0"}}))
        << plain;
  }
}

TEST(ReadWorkbook, CellsAndRowsWithoutReferencesTakeTheNextPosition) {
  auto wb = read_one("noref.xlsx",
                     "<row><c><v>1</v></c><c><v>2</v></c></row>"
                     "<row r=\"4\"><c r=\"B4\"><v>3</v></c><c><v>4</v></c></row>"
                     "<row><c t=\"inlineStr\"><is><t>x</t></is></c></row>");
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(rows_of(wb.sheets.at(0).data),
            (Rows{{"1", "2", ""}, {"", "", ""}, {"", "", ""}, {"", "3", "4"}, {"x", "", ""}}));
}

TEST(ReadWorkbook, EmptyTextIsACellAndNoValueIsNot) {
  auto wb = read_one("empties.xlsx",
                     "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>0</v></c>"
                     "<c r=\"C1\" t=\"str\"><f>\"\"</f><v></v></c>"
                     "<c r=\"D1\" t=\"inlineStr\"><is><t/></is></c>"
                     "<c r=\"E1\" t=\"s\"/><c r=\"F1\"><v/></c><c r=\"G1\" s=\"3\"/></row>"
                     "<row r=\"3\"><c r=\"A3\" t=\"str\"><f>X</f></c></row>",
                     {"<t/>"});
  const SheetData& d = wb.sheets.at(0).data;
  // B1 (empty shared string), C1 (empty formula text) and D1 (empty inline string) are
  // cells; E1, F1, G1 and the formula without a result in A3 are not.
  EXPECT_EQ(d.row_count(), 1u);
  EXPECT_EQ(d.col_count(), 3u);
  EXPECT_EQ(d.stored_cell_count(), 3u);
}

TEST(ReadWorkbook, TextIsKeptExactlyAndEscapesAreDecodedEverywhere) {
  auto wb = read_one("texts.xlsx",
                     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                     "<c r=\"C1\" t=\"inlineStr\"><is><t>  two  spaces_x000D_</t></is></c>"
                     "<c r=\"D1\" t=\"str\"><v>a_x000A_b</v></c>"
                     "<c r=\"E1\" t=\"s\"><v>2</v></c></row>",
                     {"<t>  no preserve  </t>", "<t xml:space=\"preserve\">\n</t>",
                      "<t>tab\there &amp; &#233;</t>"});
  const SheetData& d = wb.sheets.at(0).data;
  EXPECT_EQ(d.cell(0, 0), "  no preserve  ");
  EXPECT_EQ(d.cell(0, 1), "\n");
  EXPECT_EQ(d.cell(0, 2), "  two  spaces\r");
  EXPECT_EQ(d.cell(0, 3), "a\nb");
  EXPECT_EQ(d.cell(0, 4), "tab\there & é");
}

TEST(ReadWorkbook, UnreadableSheetsAreLeftOutAndTheRestLoads) {
  PackageDef def;
  def.sheets = {
      {"Good", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"BadNumber", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>")},
      {"BadIndex", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>")},
      {"Malformed", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")},
      {"Truncated", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").substr(0, 80)},
      {"BeyondXFD", sheet_xml("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")},
      {"BeyondRows", sheet_xml("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")},
      {"BadBool", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>yes</v></c></row>")},
      {"Entity",
       "<!DOCTYPE w [<!ENTITY e \"x\">]><worksheet><sheetData><row r=\"1\">"
       "<c r=\"A1\" t=\"inlineStr\"><is><t>&e;</t></is></c></row></sheetData></worksheet>"},
      {"Missing", ""},  // listed, but its part is not in the package
      {"Chart", "", "chartsheet"},
      {"Hidden", sheet_xml("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"), "worksheet", "hidden"},
  };
  def.shared_strings = test::shared_strings_xml({"<t>only</t>"});
  const auto path = fixture("unreadable.xlsx");
  write_zip(path, package(def));
  LoadedWorkbook wb = read_workbook(path.string());
  EXPECT_EQ(sheet_names(wb), (std::vector<std::string>{"Good", "Chart", "Hidden"}));
  EXPECT_EQ(wb.find("Good")->cell(0, 0), "1");
  EXPECT_EQ(wb.find("Chart")->row_count(), 0u);
  EXPECT_EQ(wb.find("Hidden")->cell(0, 0), "2");
}

TEST(ReadWorkbook, MemoryFollowsTheCellsNotTheRectangle) {
  auto wb = read_one("corners.xlsx",
                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                     "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"s\"><v>0</v></c></row>",
                     {"<t>far</t>"});
  const SheetData& d = wb.sheets.at(0).data;
  EXPECT_EQ(d.row_count(), 1048576u);
  EXPECT_EQ(d.col_count(), 16384u);
  EXPECT_EQ(d.stored_cell_count(), 2u);
  EXPECT_LT(d.text_bytes(), 16u);
  EXPECT_EQ(d.cell(0, 0), "1");
  EXPECT_EQ(d.cell(1048575, 16383), "far");
  EXPECT_EQ(d.cell(500000, 7), "");
  EXPECT_EQ(d.row(1).size(), 16384u);
}

TEST(ReadWorkbook, CellsOutOfOrderAreSortedAndTheLastOfTwinsWins) {
  auto wb = read_one("order.xlsx",
                     "<row r=\"3\"><c r=\"B3\"><v>3</v></c><c r=\"A3\"><v>2</v></c></row>"
                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>9</v></c></row>");
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(rows_of(wb.sheets.at(0).data), (Rows{{"9", ""}, {"", ""}, {"2", "3"}}));
}

// Package layouts other writers produce: backslash part names, absolute and "../" targets,
// names that differ in case, Strict namespaces, prefixed elements, no content types.
TEST(ReadWorkbook, FindsPartsTheWayPackageReadersDo) {
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strict_rel = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::vector<test::Part> parts = {
      {"_rels\\.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"r1\" Type=\"" +
                           strict_rel +
                           "officeDocument\" Target=\"/Book/Main.XML\"/></Relationships>"},
      {"Book\\main.xml",
       "<x:workbook xmlns:x=\"" + strict_main + "\" xmlns:q=\"" + strict_rel +
           "\"><x:sheets><x:sheet name=\"First\" sheetId=\"1\" q:id=\"a\"/>"
           "<x:sheet name=\"Second\" sheetId=\"2\" q:id=\"b\"/></x:sheets></x:workbook>"},
      {"Book\\_rels\\main.xml.rels",
       "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"a\" Type=\"" + strict_rel +
           "worksheet\" Target=\"../Sheets/One%20Sheet.xml\"/><Relationship Id=\"b\" Type=\"" +
           strict_rel + "worksheet\" Target=\"/sheets/two.xml\"/><Relationship Id=\"s\" Type=\"" +
           strict_rel + "sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
      {"Sheets\\One Sheet.xml",
       "<x:worksheet xmlns:x=\"" + strict_main +
           "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c></x:row>"
           "</x:sheetData></x:worksheet>"},
      {"SHEETS/Two.xml", "<worksheet xmlns=\"" + strict_main +
                             "\"><sheetData><row r=\"2\"><c r=\"B2\"><v>5</v></c></row>"
                             "</sheetData></worksheet>"},
      {"Book/Strings.xml",
       "<x:sst xmlns:x=\"" + strict_main + "\"><x:si><x:t>strict</x:t></x:si></x:sst>"},
  };
  const auto path = fixture("layout.xlsx");
  write_zip(path, parts);
  LoadedWorkbook wb = read_workbook(path.string());
  ASSERT_EQ(sheet_names(wb), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(wb.sheets[0].data.cell(0, 0), "strict");
  EXPECT_EQ(wb.sheets[1].data.cell(0, 0), "5");
}

TEST(ReadWorkbook, PartsInOtherEncodingsAreReadInMemoryAndStreamed) {
  auto utf16 = [](const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t u : s) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  };
  PackageDef def;
  def.sheets.push_back(
      {"S", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet><sheetData>"
                  u"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                  u"<c r=\"B1\" t=\"inlineStr\"><is><t>ação 😀</t></is></c></row>"
                  u"</sheetData></worksheet>")});
  def.shared_strings =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><sst><si><t>\xE9t\xE9</t></si></sst>";
  const auto path = fixture("encodings.xlsx");
  write_zip(path, package(def));
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  for (const auto& wb :
       {read_workbook(path.string()), xlsx::read_workbook(path.string(), streamed)}) {
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].data.cell(0, 0), "été");
    EXPECT_EQ(wb.sheets[0].data.cell(0, 1), "ação 😀");
  }
}

// Bytes that are not UTF-8 make a part no XML parser accepts: a worksheet holding them is
// left out, shared strings holding them fail the load.
TEST(ReadWorkbook, InvalidUtf8IsRefused) {
  auto wb = read_one("bad-utf8-sheet.xlsx",
                     "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>b\xFF</t></is></c></row>");
  EXPECT_TRUE(wb.sheets.empty());
  try {
    read_one("bad-utf8-strings.xlsx", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
             {"<t>a\xC3</t>"});
    ADD_FAILURE() << "shared strings with invalid UTF-8 were read";
  } catch (const AppError& e) {
    EXPECT_EQ(e.detail().rfind("Xml error: xl/sharedStrings.xml: invalid UTF-8", 0), 0u)
        << e.detail();
  }
}

// Every stored cell of every sheet, as (sheet, row, column, text).
std::vector<std::tuple<std::string, size_t, size_t, std::string>> all_cells(
    const LoadedWorkbook& wb) {
  std::vector<std::tuple<std::string, size_t, size_t, std::string>> out;
  for (const auto& s : wb.sheets) {
    out.emplace_back(s.name, s.data.row_count(), s.data.col_count(), "");
    for (size_t r = 0; r < s.data.row_count(); ++r)
      s.data.for_each_stored_cell(
          r, [&](size_t c, std::string_view t) { out.emplace_back(s.name, r, c, std::string(t)); });
  }
  return out;
}

// Large parts held in memory are parsed in pieces cut at row and string starts; whatever the
// content around the cuts, they read as when streamed in one go.
TEST(ReadWorkbook, LargePartsReadTheSameInPiecesAsInOneGo) {
  auto rows = [](size_t first, size_t count, bool numbered) {
    std::string x;
    for (size_t r = first; r < first + count; ++r) {
      const std::string n = std::to_string(r);
      x += numbered ? "<row r=\"" + n + "\" spans=\"1:4\">" : std::string("<row>");
      x += "<c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 5000) + "</v></c>";
      x += "<c t=\"inlineStr\"><is><t>t" + n + "_x000D_</t></is></c>";  // no reference
      x += "<c r=\"D" + n + "\"><v>" + n + ".5</v></c></row>\n";
    }
    return x;
  };
  std::vector<std::string> strings;
  for (int i = 0; i < 5000; ++i)
    strings.push_back("<t>string number " + std::to_string(i) + std::string(400, 'x') + "</t>");
  const std::string sst = test::shared_strings_xml(strings);
  ASSERT_GT(sst.size(), 2u << 20);

  const std::string plain = rows(1, 40000, true);
  // A comment and a CDATA section full of row tags where the cuts fall.
  std::string tricky = rows(1, 15000, true) + "<!-- " + rows(15000, 30000, true) + " -->";
  tricky += "<row r=\"20000\"><c r=\"A20000\" t=\"inlineStr\"><is><t><![CDATA[" +
            rows(20000, 20000, true) + "]]></t></is></c></row>" + rows(60000, 10000, true);
  // Rows without numbers after the first cut.
  const std::string unnumbered = rows(1, 10000, true) + rows(10001, 30000, false);

  int variant = 0;
  for (const std::string* data : std::vector<const std::string*>{&plain, &tricky, &unnumbered}) {
    PackageDef def;
    def.sheets.push_back({"S", sheet_xml(*data)});
    def.sheets.push_back({"T", sheet_xml(rows(5, 10, true))});
    def.shared_strings = sst;
    const auto path = fixture("pieces" + std::to_string(variant++) + ".xlsx");
    write_zip(path, package(def));
    // The CDATA cell runs to more than a mebibyte, past the default limit of one cell's text.
    xlsx::Limits roomy;
    roomy.max_cell_text_bytes = 8 << 20;
    xlsx::Limits streamed = roomy;
    streamed.max_in_memory_part = 0;
    LoadedWorkbook in_pieces = xlsx::read_workbook(path.string(), roomy);
    LoadedWorkbook in_one_go = xlsx::read_workbook(path.string(), streamed);
    ASSERT_EQ(in_pieces.sheets.size(), 2u);
    EXPECT_GT(in_pieces.sheets[0].data.stored_cell_count(), 30000u);
    EXPECT_TRUE(all_cells(in_pieces) == all_cells(in_one_go)) << variant;
  }
}

TEST(ReadWorkbook, LogsTheFileAndEverySheet) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the log's console sink keeps the standard error handle it was "
                  "made with, which the capture of the C descriptor does not replace";
#endif
  log::configure("kalvo_lib::parsers::excel=debug", "never");
  testing::internal::CaptureStderr();
  auto wb = read_one("logged.xlsx",
                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                     "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>");
  const std::string err = testing::internal::GetCapturedStderr();
  log::configure("", "never");
  EXPECT_NE(err.find("A fazer parse do ficheiro: " + fixture("logged.xlsx").string()),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Folha 'S': 2 linhas"), std::string::npos) << err;
  EXPECT_NE(err.find("kalvo_lib::parsers::excel"), std::string::npos) << err;
}

}  // namespace
}  // namespace kalvo::test
