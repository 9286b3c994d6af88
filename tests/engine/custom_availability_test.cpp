// The availability column of the custom layout: its values, its issue, and the document it
// gives (unchanged without it).
#include <gtest/gtest.h>

#include "engine/custom_converter.hpp"
#include "engine/xml_writer.hpp"
#include "support/expect_issues.hpp"
#include "support/memory_workbook.hpp"

namespace kalvo {
namespace {

using test::Rows;

const SystemMetadata kMetadata{"S", "1", {2025, 1, 2}, "", ""};

LoadedWorkbook one_sheet(const Rows& rows) {
  return test::workbook_of({{"Classificacao", rows}}, "t.xlsx");
}

std::string document_of(const Rows& rows) {
  const auto wb = one_sheet(rows);
  EXPECT_TRUE(validate_custom(wb).is_valid);
  return write_classification_xml(convert_custom(wb), kMetadata);
}

TEST(CustomAvailability, ValuesInAnyAsciiCaseAreWrittenAsArchicadWritesThem) {
  struct Case {
    std::string header, cell, written;  // written: "" for no Availability element
  };
  const Case cases[] = {
      {"disponibilidade", "ModelElement", "ModelElement"},
      {"Disponibilidade", "modelelement", "ModelElement"},
      {"availability", "ZONE", "Zone"},
      {" AVAILABILITY ", " none ", "None"},
      {"availability", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + "/" + c.cell);
    const std::string xml =
        document_of({{"codigo", "titulo", c.header}, {"1", "Um", c.cell}, {"1.1", "Dois", ""}});
    const std::string item1 =
        "<ID>1</ID>\n          <Name>Um</Name>\n          <Description></Description>\n";
    if (c.written.empty()) {
      EXPECT_EQ(xml.find("<Availability>"), std::string::npos);
    } else {
      // After the description, before the children.
      EXPECT_NE(xml.find(item1 + "          <Availability>" + c.written +
                         "</Availability>\n          <Children>"),
                std::string::npos)
          << xml;
      EXPECT_EQ(xml.find("<Availability>", xml.find("<ID>1.1</ID>")), std::string::npos);
    }
  }
}

TEST(CustomAvailability, AnotherValueIsAnIssueOfItsRow) {
  const auto wb = one_sheet({{"code", "title", "availability"},
                             {"1", "a", "Model Element"},
                             {"2", "b", "Zone"},
                             {"3", "c", "zona"}});
  test::expect_issues_on(
      validate_custom(wb), "Classificacao",
      {{IssueType::InvalidCode,
        "Linha 2: disponibilidade 'Model Element' inválida (use ModelElement, Zone ou None).", 2},
       {IssueType::InvalidCode,
        "Linha 4: disponibilidade 'zona' inválida (use ModelElement, Zone ou None).", 4}});
}

TEST(CustomAvailability, WithoutTheColumnOrWithItEmptyTheDocumentIsUnchanged) {
  // The template's layout and rows, as the base template holds them.
  const Rows base = {{"codigo", "titulo", "parent", "descricao", "tipo"},
                     {"1", "Estrutura", "", "Categoria principal", "G"},
                     {"1.1", "Fundações", "1", "Sub-categoria", "G"},
                     {"1.1.1", "Sapatas isoladas", "1.1", "Item terminal", "A"}};
  Rows with_column = base;
  with_column[0].push_back("disponibilidade");
  for (size_t r = 1; r < with_column.size(); ++r) with_column[r].push_back("");
  const std::string without = document_of(base);
  EXPECT_EQ(without.find("Availability"), std::string::npos);
  EXPECT_EQ(document_of(with_column), without);
}

}  // namespace
}  // namespace kalvo
