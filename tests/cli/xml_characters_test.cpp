// Characters XML 1.0 does not allow never reach the document, wherever they come from: Excel's
// own escapes in a cell (_xFFFF_, _xFFFE_, _x0001_) or the metadata given on the command line.
// A conforming parser (libxml2) reads every output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/package_builder.hpp"
#include "support/paths.hpp"
#include "support/xml_check.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

TEST(XmlCharacters, NoncharactersFromCellsAndMetadataAreDropped) {
  const fs::path dir = test::make_temp_dir("kalvo-xml-chars");
  test::PackageDef def;
  def.sheets.push_back(
      {"Pr-Produtos",
       test::sheet_xml(
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
           "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\">"
           "<v>3</v></c><c r=\"C2\" t=\"s\"><v>4</v></c></row>"
           "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>5</v></c><c r=\"B3\" t=\"s\"><v>6</v>"
           "</c><c r=\"C3\"><v>2</v></c></row>"
           "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>7</v></c><c r=\"B4\" t=\"inlineStr\">"
           "<is><t>b_xFFFE__xFFFF_\xEF\xBF\xBD</t></is></c>"
           "<c r=\"C4\"><v>2</v></c></row>")});
  def.shared_strings = test::shared_strings_xml(
      {"<t>Pr</t>", "<t>Produtos</t>", "<t>Código</t>", "<t>Título</t>", "<t>Nível</t>",
       "<t>Pr_10</t>", "<t>a_xFFFF_b_xFFFE_c_x0001_d_xFFFD_e</t>", "<t>Pr_20</t>"});
  const fs::path book = dir / "chars.xlsx";
  test::write_zip(book, test::package(def));

  const fs::path out = dir / "out.xml";
  std::string err;
  ASSERT_EQ(test::run_shell("'" + test::kalvo_binary().string() + "' convert secclass '" +
                                book.string() + "' -o '" + out.string() +
                                "' --name 'N\xEF\xBF\xBFome' --description 'd\xEF\xBF\xBE'",
                            nullptr, &err),
            0)
      << err;
  const std::string xml = test::read_file(out);
  EXPECT_EQ(test::xml_wellformedness_error(xml), "");
  // U+FFFD, a character like any other, stays; the others go.
  EXPECT_NE(xml.find("<Name>abcd\xEF\xBF\xBD"
                     "e</Name>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Name>b\xEF\xBF\xBD</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Name>Nome</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Description>d</Description>"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kalvo
