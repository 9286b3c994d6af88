// The reader takes the plainest cells straight from the bytes and leaves every other form to
// the XML events: the two must read each cell alike, refuse alike, and meet anywhere in a part.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

struct Case {
  const char* label;
  std::string cells;             // the content of row 1 (and of rows after it, when it ends it)
  std::vector<std::string> row;  // the texts of its rows in turn; none: the sheet is left out
};

// Shared string 0 is "zero", 1 is "one"; style 1 is a date format. The rectangle starts at
// the first column that holds a cell.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Taken as plain cells.
      {"shared, number, empty cell",
       R"(<c r="A1" t="s"><v>1</v></c><c r="B1"><v>2.50</v></c><c r="C1"/><c r="D1" t="n"><v>-3</v></c>)",
       {"one", "2.5", "", "-3"}},
      {"single quotes, spaces around =", R"(<c  r = 'A1'   t='s' ><v>0</v></c>)", {"zero"}},
      {"white space and line breaks between",
       "<c\nr=\"A1\"\tt=\"s\">\n<v>1</v>\n</c>\n<c r=\"B1\"><v> 7 </v></c>",
       {"one", "7"}},
      {"no reference: the next column",
       R"(<c r="B1"><v>1</v></c><c><v>2</v></c><c r=""><v>3</v></c>)",
       {"1", "2", "3"}},
      {"attributes in any order, style",
       R"(<c s="1" t="n" r="A1"><v>45292</v></c><c t="b" r="B1"><v>1</v></c>)",
       {"45292", "true"}},
      {"a bad style counts as none", R"(<c r="A1" s="x"><v>1.0</v></c>)", {"1"}},
      {"text, error and ISO date results",
       R"(<c r="A1" t="str"><v>a_x000A_b</v></c><c r="B1" t="e"><v>#N/A</v></c><c r="C1" t="d"><v>2024-01-01</v></c>)",
       {"a\nb", "#ERROR: NA", "2024-01-01"}},
      {"non-ASCII text",
       "<c r=\"A1\" t=\"str\"><v>a\xC3\xA7\xC3\xA3o</v></c>",
       {"a\xC3\xA7\xC3\xA3o"}},
      {"another attribute", R"(<c r="A1" cm="1" t="s"><v>1</v></c>)", {"one"}},
      {"a declared prefixed attribute", R"(<c r="A1" x14ac:a="1"><v>5</v></c>)", {"5"}},
      {"an empty value", R"(<c r="A1" t="str"><v/></c><c r="B1" t="str"><v></v></c>)", {"", ""}},
      {"an end tag with a space", R"(<c r="A1"><v>4</v></c ><c r="B1"><v>5</v ></c>)", {"4", "5"}},
      {"text in the cell beside its value", R"(<c r="A1">x<v>4</v>y</c><c r="B1">z</c>)", {"4"}},
      {"a value with an attribute", R"(<c r="A1"><v a="1">3</v></c>)", {"3"}},
      // Left to the events, which read them as they always did.
      {"a reference in the text", R"(<c r="A1" t="str"><v>a&amp;b&#233;</v></c>)", {"a&b\xC3\xA9"}},
      {"a reference in an attribute", R"(<c r="&#65;1" t="s"><v>1</v></c>)", {"one"}},
      {"a line break in an attribute", "<c r=\"A1\" t=\"s\n\"><v>1</v></c>", {}},
      {"a carriage return in the text", "<c r=\"A1\" t=\"str\"><v>a\r\nb\rc</v></c>", {"a\nb\nc"}},
      {"a formula", R"(<c r="A1"><f>1+1</f><v>2</v></c>)", {"2"}},
      {"a cell and a value with a declared prefix",
       R"(<x14ac:c r="A1"><v>1</v></x14ac:c><c r="B1"><x14ac:v>2</x14ac:v></c>)",
       {"1", "2"}},
      {"an inline string", R"(<c r="A1" t="inlineStr"><is><t>x</t></is></c>)", {"x"}},
      {"a prefix declared on a row, for that row alone",
       R"(<c r="A1"><v>1</v></c></row><row r="2" xmlns:q="urn:q"><c r="A2" q:a="1"><v>2</v></c>)"
       R"(</row><row r="3"><c r="A3"><v>3</v></c>)",
       {"1", "2", "3"}},
      {"a comment between", R"(<c r="A1"><!-- x --><v>4</v></c>)", {"4"}},
      {"text beside the cells", R"(<c r="A1"><v>4</v></c>stray<c r="B1"><v>5</v></c>)", {"4", "5"}},
      // Refused alike, whichever path meets them first.
      {"a duplicated attribute", R"(<c r="A1" r="B1"><v>1</v></c>)", {}},
      {"no space between attributes", R"(<c r="A1"t="s"><v>1</v></c>)", {}},
      {"'<' in an attribute value", R"(<c r="A<1"><v>1</v></c>)", {}},
      {"an undeclared prefix", R"(<c r="A1" q:a="1"><v>1</v></c>)", {}},
      {"a prefix declared on the row before, used on the next",
       R"(<c r="A1"><v>1</v></c></row><row r="2" xmlns:q="urn:q"><c r="A2"><v>2</v></c>)"
       R"(</row><row r="3" q:a="1"><c r="A3"><v>3</v></c>)",
       {}},
      {"an undeclared prefix on a cell element", R"(<q:c r="A1"><v>1</v></q:c>)", {}},
      {"]]> in the text", R"(<c r="A1" t="str"><v>a]]>b</v></c>)", {}},
      {"a control character in the text", "<c r=\"A1\" t=\"str\"><v>a\x01</v></c>", {}},
      {"a mismatched end tag", R"(<c r="A1"><v>1</v></x>)", {}},
      {"an unquoted value", R"(<c r=A1><v>1</v></c>)", {}},
      {"a bad reference", R"(<c r="1A"><v>1</v></c>)", {}},
      {"a bad number", R"(<c r="A1"><v>1,5</v></c>)", {}},
      {"a shared index out of range", R"(<c r="A1" t="s"><v>9</v></c>)", {}},
      {"an unknown type", R"(<c r="A1" t="q"/>)", {}},
      {"a cell never closed", R"(<c r="A1"><v>1</v>)", {}},
  };
  return all;
}

constexpr const char* kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";

std::string sheet_with_prefix(const std::string& sheet_data) {
  std::string xml = sheet_xml(sheet_data);
  const std::string root = "<worksheet ";
  return xml.insert(xml.find(root) + root.size(),
                    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" ");
}

TEST(PlainCells, EveryFormReadsAndIsRefusedAsTheXmlEventsDecide) {
  for (const auto& c : cases()) {
    PackageDef def;
    def.sheets.push_back({"S", sheet_with_prefix("<row r=\"1\">" + c.cells + "</row>")});
    def.sheets.push_back({"Other", sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")});
    def.shared_strings = shared_strings_xml({"<t>zero</t>", "<t>one</t>"});
    def.styles = kStyles;
    const auto path = fixture("plain_cells.xlsx");
    write_zip(path, package(def));
    const LoadedWorkbook wb = read_workbook(path.string());
    const SheetData* s = wb.find("S");
    ASSERT_NE(wb.find("Other"), nullptr) << c.label;
    if (c.row.empty()) {
      EXPECT_EQ(s, nullptr) << c.label << ": the sheet loaded";
      continue;
    }
    ASSERT_NE(s, nullptr) << c.label << ": the sheet was left out";
    std::vector<std::string> texts;
    for (size_t r = 0; r < s->row_count(); ++r)
      for (auto& text : s->row(r)) texts.push_back(std::move(text));
    EXPECT_EQ(texts, c.row) << c.label;
  }
}

// The same for the items of the shared strings: the plainest, `<si><t>text</t></si>`, read
// alike however they stand beside the others.
TEST(PlainCells, SharedStringsInEveryFormReadAlike) {
  struct Item {
    std::string xml;  // what stands between <sst> and </sst>
    std::vector<std::string> texts;
  };
  const std::vector<Item> items = {
      {"<si><t>plain</t></si>", {"plain"}},
      {"<si><t xml:space=\"preserve\"> kept </t></si>", {" kept "}},
      {"<si><t>CR_x000D_</t></si>", {"CR\r"}},
      {"<si><t>a &amp; b</t></si>", {"a & b"}},
      {"<si><t>line\r\nbreak</t></si>", {"line\nbreak"}},
      {"<si><t/></si><si><t></t></si>", {"", ""}},
      {"<si><r><t>ri</t></r><r><t>ch</t></r></si><si><t>after</t></si>", {"rich", "after"}},
      {"\n  <si>\n<t>spaced</t>\n</si>\n  <si><t>next</t></si>", {"spaced", "next"}},
      {"<!-- c --><si><t>after a comment</t></si>", {"after a comment"}},
      {"<si><t>phonetic</t><rPh><t>x</t></rPh></si>", {"phonetic"}},
      {"<si><t>\xC3\xA7</t></si>", {"\xC3\xA7"}},
      {"<si>own <t>t</t> text</si><si/><si>alone</si>", {"t", "", ""}},
      {"<si><t xml:space=\"default\" a=\"1\">attributes</t></si>", {"attributes"}},
      {"<si><rPh><t>p</t></rPh></si><si><r>run</r></si>", {"", ""}},
  };
  std::string sst = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs + "\">";
  std::vector<std::string> expected;
  for (const auto& i : items) {
    sst += i.xml;
    expected.insert(expected.end(), i.texts.begin(), i.texts.end());
  }
  sst += "</sst>";
  std::string row = "<row r=\"1\">";
  for (size_t i = 0; i < expected.size(); ++i)
    row += "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml(row + "</row>")});
  def.shared_strings = sst;
  const auto path = fixture("plain_strings.xlsx");
  write_zip(path, package(def));
  const LoadedWorkbook wb = read_workbook(path.string());
  const SheetData* s = wb.find("S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->row(0), expected);
}

// Cells of every length cut anywhere by the end of what the scanner holds (128 KiB windows
// over a part in memory, a buffer that moves over a streamed one), and by the pieces a large
// part is read in.
TEST(PlainCells, CellsCutByTheEndOfTheBytesReadSoFarReadWhole) {
  std::string data;
  std::vector<std::string> expected;
  const size_t rows = 60000;
  for (size_t r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    const std::string number = std::to_string(r * 7) + (r % 3 ? "" : ".25");
    std::string padding(r % 17, ' ');
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"" + padding + " t=\"s\"><v>" +
            std::to_string(r % 2) + "</v></c>";
    data += r % 11 ? "<c r=\"B" + n + "\"><v>" + number + "</v></c>"
                   : "<c r=\"B" + n + "\"><f>X</f><v>" + number + "</v></c>";
    data += "</row>";
    expected.push_back((r % 2 ? "one" : "zero") + std::string("|") + number);
  }
  PackageDef def;
  def.sheets.push_back({"S", sheet_xml(data)});
  def.shared_strings = shared_strings_xml({"<t>zero</t>", "<t>one</t>"});
  const auto path = fixture("plain_cells_cut.xlsx");
  write_zip(path, package(def));
  ASSERT_GT(def.sheets[0].xml.size(), size_t{3} << 20);

  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  for (const xlsx::Limits& limits : {xlsx::Limits{}, streamed}) {
    const LoadedWorkbook wb = xlsx::read_workbook(path.string(), limits);
    const SheetData* s = wb.find("S");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->row_count(), rows);
    for (size_t r = 0; r < rows; ++r)
      ASSERT_EQ(std::string(s->cell(r, 0)) + "|" + std::string(s->cell(r, 1)), expected[r])
          << "row " << r + 1;
  }
}

// Random edits of a sheet and of the shared strings, each read with the plain path and with
// the events alone: the same sheets load with the same cells, or the load fails alike.
TEST(PlainCells, RandomEditsReadAlikeWithAndWithoutThePlainPath) {
  const std::string cells =
      R"(<row r="1" spans="1:3"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45292</v></c>)"
      R"(<c r="C1"/></row><row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2"><v>2.5</v></c>)"
      R"(<c t="str"><v>x y</v></c></row><row r="3" x14ac:dyDescent="0.25"><c r="A3" t="b">)"
      R"(<v>1</v></c><c r="C3" t='e'><v>#N/A</v></c></row>)";
  const std::string strings = "<si><t>zero</t></si><si><t xml:space=\"preserve\"> one</t></si>";
  const std::string edits = "<>/\"'&=; \r\n]:rcvtsi0159Ax\x01\xC3";
  std::mt19937 random(20261225);
  // The n-th place (wrapping around) where `what` stands in `text`.
  auto nth = [](const std::string& text, const std::string& what, size_t n) {
    std::vector<size_t> at;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1))
      at.push_back(i);
    return at.empty() ? std::string::npos : at[n % at.size()];
  };
  auto edit = [&](std::string text) {
    const size_t count = 1 + random() % 3;
    for (size_t i = 0; i < count; ++i) {
      const size_t at = random() % (text.size() + 1);
      const char c = edits[random() % edits.size()];
      switch (random() % 5) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2:
          if (at < text.size()) text[at] = c;
          break;
        case 3: {  // an attribute twice, or a space lost between two
          const size_t space = nth(text, "\" ", random());
          if (space == std::string::npos) break;
          const size_t start = text.rfind(' ', space) + 1;
          if (random() % 2) {
            text.erase(space + 1, 1);
          } else {
            text.insert(space + 1, " " + text.substr(start, space + 1 - start));
          }
          break;
        }
        default: {  // markup written another way at a tag
          const size_t tag = nth(text, "<", random());
          const char* forms[] = {"<x:", "</", "<!-- -->", "<v/>", "<f>1</f>", " ", "&amp;"};
          text.insert(tag + (random() % 2), forms[random() % std::size(forms)]);
        }
      }
    }
    return text;
  };
  auto outcome = [](const std::string& path, bool plain) {
    xlsx::Limits limits;
    limits.plain_markup = plain;
    std::string out;
    try {
      const LoadedWorkbook wb = xlsx::read_workbook(path, limits);
      for (const auto& sheet : wb.sheets) {
        out += sheet.name + ":";
        for (size_t r = 0; r < sheet.data.row_count(); ++r)
          for (const auto& text : sheet.data.row(r)) out += "[" + text + "]";
        out += "\n";
      }
    } catch (const std::exception& e) {
      out = std::string("failed: ") + e.what();
    }
    return out;
  };
  size_t loaded = 0;
  for (int round = 0; round < 100; ++round) {
    PackageDef def;
    for (int i = 0; i < 20; ++i)
      def.sheets.push_back({"S" + std::to_string(i), sheet_with_prefix(edit(cells))});
    def.shared_strings = std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMainNs + "\">" +
                         (round % 4 == 0 ? edit(strings) : strings) + "</sst>";
    def.styles = kStyles;
    const auto path = fixture("plain_cells_edits.xlsx");
    write_zip(path, package(def));
    const std::string with_plain = outcome(path.string(), true);
    ASSERT_EQ(with_plain, outcome(path.string(), false)) << "round " << round;
    loaded += with_plain.rfind("failed: ", 0) != 0;
  }
  EXPECT_GT(loaded, 50u);  // most edits leave the strings readable
}

}  // namespace
}  // namespace kalvo::test
