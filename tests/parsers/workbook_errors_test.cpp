// Files that are not workbooks, broken packages and hostile ones: each gets its clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "parsers/workbook.hpp"
#include "parsers/xlsx_reader.hpp"
#include "support/package_builder.hpp"
#include "support/xlsx_fixture.hpp"

namespace kalvo::test {
namespace {

// The detail of the ExcelProcessing error that reading `path` raises ("" if none).
std::string failure_of(const std::filesystem::path& path, const xlsx::Limits& limits = {}) {
  try {
    xlsx::read_workbook(path.string(), limits);
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::ExcelProcessing) << e.display();
    EXPECT_EQ(e.display(), "Erro ao processar Excel: " + e.detail());
    return e.detail();
  }
  ADD_FAILURE() << path << " was read";
  return {};
}

TEST(WorkbookErrors, FilesThatCannotBeOpenedOrAreNotPackages) {
  const std::string not_zip = "Zip error: invalid Zip archive: Could not find EOCD";
  write_file(fixture("empty.xlsx"), "");
  write_file(fixture("text.xlsx"), "Attachment not found!\n");
  write_file(fixture("legacy.xls"), compound_file({"Workbook", "\x05SummaryInformation"}));
  write_file(fixture("encrypted.xlsx"), compound_file({"EncryptionInfo", "EncryptedPackage"}));
  std::filesystem::create_directories(fixture("folder.xlsx"));

  EXPECT_EQ(failure_of(fixture("missing.xlsx")), "I/O error: No such file or directory");
  EXPECT_EQ(failure_of(fixture("folder.xlsx")), "I/O error: Is a directory");
  EXPECT_EQ(failure_of(fixture("empty.xlsx")), not_zip);
  EXPECT_EQ(failure_of(fixture("text.xlsx")), not_zip);
  EXPECT_EQ(failure_of(fixture("legacy.xls")), not_zip);
  EXPECT_EQ(failure_of(fixture("encrypted.xlsx")), "Workbook is password protected");
}

TEST(WorkbookErrors, BrokenZipContainers) {
  const auto good = fixture("good.xlsx");
  test::write_xlsx(good, {{"S", {{"a", 1}, {"b", 2}}, 0, 0}});
  const std::string bytes = test::read_file(good);

  write_file(fixture("truncated.xlsx"), bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(failure_of(fixture("truncated.xlsx")).rfind("Zip error: ", 0), 0u);

  // Damage the compressed data of the workbook part: its inflating fails.
  std::string damaged = bytes;
  size_t at = damaged.find("xl/workbook.xml");
  ASSERT_NE(at, std::string::npos);
  for (size_t i = at + 20; i < at + 60; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  write_file(fixture("corrupt.xlsx"), damaged);
  std::string corrupt = failure_of(fixture("corrupt.xlsx"));
  EXPECT_EQ(corrupt.rfind("Zip error: part 'xl/workbook.xml': ", 0), 0u) << corrupt;
}

TEST(WorkbookErrors, ZipPackagesWithoutAWorkbook) {
  write_zip(fixture("sheet.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"content.xml", "<office:document-content/>"},
                                   {"META-INF/manifest.xml", "<manifest:manifest/>"}});
  EXPECT_EQ(failure_of(fixture("sheet.ods")),
            "Zip error: no workbook part in the package (not an Office Open XML spreadsheet)");

  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"ppt/presentation.xml\"/></Relationships>";
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>";
  write_zip(fixture("slides.xlsx"), {{"[Content_Types].xml", types},
                                     {"_rels/.rels", rels},
                                     {"ppt/presentation.xml", "<p:presentation/>"}});
  EXPECT_NE(failure_of(fixture("slides.xlsx")).find("Zip error: no workbook part"),
            std::string::npos);

  std::string xlsb_rels = rels;
  xlsb_rels.replace(xlsb_rels.find("ppt/presentation.xml"), 20, "xl/workbook.bin");
  const std::string xlsb_types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"bin\" "
      "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>";
  write_zip(fixture("binary.xlsb"), {{"[Content_Types].xml", xlsb_types},
                                     {"_rels/.rels", xlsb_rels},
                                     {"xl/workbook.bin", std::string("\x83\x01\x00", 3)}});
  EXPECT_EQ(
      failure_of(fixture("binary.xlsb")),
      "Zip error: 'xl/workbook.bin' is a binary workbook (.xlsb), not an Office Open XML one");
}

TEST(WorkbookErrors, BrokenCommonPartsFailTheWholeLoad) {
  struct Case {
    const char* part;
    std::string content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\"></sheets></workbook>",
       "Xml error: xl/workbook.xml: mismatched end tag </sheets>, expected </sheet>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"a\"",
       "Xml error: xl/_rels/workbook.xml.rels: unexpected end of document"},
      {"_rels/.rels", "no xml", "Xml error: _rels/.rels: text before the root element"},
      {"[Content_Types].xml", "<Types><Default Extension=\"&bad;\" ContentType=\"x\"/></Types>",
       "Xml error: [Content_Types].xml: undefined entity"},
      {"xl/styles.xml", "<styleSheet><cellXfs></styleSheet>",
       "Xml error: xl/styles.xml: mismatched"},
      {"xl/sharedStrings.xml", "<sst><si><t>a</si></sst>",
       "Xml error: xl/sharedStrings.xml: mismatched end tag </si>, expected </t>"},
      // Entities are never expanded: a DTD anywhere is refused.
      {"xl/sharedStrings.xml",
       "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
       "<sst><si><t>&lol2;</t></si></sst>",
       "Xml error: xl/sharedStrings.xml: document type declarations are refused"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<workbook><sheets><sheet name=\"&x;\"/></sheets></workbook>",
       "Xml error: xl/workbook.xml: document type declarations are refused"},
  };
  for (const auto& c : cases) {
    PackageDef def;
    def.sheets.push_back({"S", sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
    def.shared_strings = test::shared_strings_xml({"<t>x</t>"});
    def.styles = "<styleSheet/>";
    auto parts = package(def);
    bool replaced = false;
    for (auto& p : parts)
      if (p.name == c.part) {
        p.data = c.content;
        replaced = true;
      }
    ASSERT_TRUE(replaced) << c.part;
    write_zip(fixture("broken.xlsx"), parts);
    std::string got = failure_of(fixture("broken.xlsx"));
    EXPECT_EQ(got.rfind(c.message, 0), 0u) << got;
  }
}

TEST(WorkbookErrors, ZipBombsAreStoppedAndNamed) {
  // Eight megabytes of blanks inside the sheet: compresses to almost nothing.
  const std::string big = sheet_xml(std::string(8 << 20, ' '));
  PackageDef def;
  def.sheets.push_back({"S", big});
  def.sheets.push_back({"T", big});
  const auto path = fixture("bomb.xlsx");

  // A part that claims a small size and inflates to more is stopped while inflating.
  write_zip(path, package(def));
  test::patch_declared_size(path, "xl/worksheets/sheet1.xml", 1000);
  EXPECT_EQ(
      failure_of(path),
      "Zip error: part 'xl/worksheets/sheet1.xml' inflates beyond the 1000 bytes it declares");

  // A part that honestly claims too much is refused before inflating.
  write_zip(path, package(def));
  test::patch_declared_size(path, "xl/worksheets/sheet2.xml", 0xFFFFFFF0u);
  EXPECT_EQ(failure_of(path),
            "Zip error: part 'xl/worksheets/sheet2.xml' declares 4294967280 bytes inflated, over "
            "the limit of 1073741824");

  // Limits on one part and on the whole package.
  write_zip(path, package(def));
  xlsx::Limits part_limit;
  part_limit.max_part_bytes = 4 << 20;
  EXPECT_NE(failure_of(path, part_limit).find("over the limit of 4194304"), std::string::npos);
  xlsx::Limits total_limit;
  total_limit.max_total_bytes = 12 << 20;
  std::string total = failure_of(path, total_limit);
  EXPECT_NE(total.find("Zip error: the package inflates beyond the limit of 12582912 bytes in all "
                       "(at part 'xl/worksheets/sheet"),
            std::string::npos)
      << total;
  // Within the limits the same package reads.
  EXPECT_EQ(read_workbook(path.string()).sheets.size(), 2u);

  // Parts too large to be held in memory are streamed, and counted as they inflate.
  xlsx::Limits streamed;
  streamed.max_in_memory_part = 0;
  test::patch_declared_size(path, "xl/worksheets/sheet2.xml", 3 << 20);
  EXPECT_EQ(failure_of(path, streamed),
            "Zip error: part 'xl/worksheets/sheet2.xml' inflates beyond the 3145728 bytes it "
            "declares");
  // A part that holds less than it claims is as broken.
  write_zip(path, package(def));
  test::patch_declared_size(path, "xl/worksheets/sheet1.xml", 12 << 20);
  for (const auto& limits : {xlsx::Limits{}, streamed}) {
    EXPECT_EQ(failure_of(path, limits), "Zip error: part 'xl/worksheets/sheet1.xml' inflates to " +
                                            std::to_string(big.size()) +
                                            " bytes, not the 12582912 it declares");
  }
  write_zip(path, package(def));
  streamed.max_total_bytes = 12 << 20;
  EXPECT_NE(failure_of(path, streamed).find("in all (at part 'xl/worksheets/sheet"),
            std::string::npos);
}

}  // namespace
}  // namespace kalvo::test
