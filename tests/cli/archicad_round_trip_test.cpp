// Archicad classification XML → custom workbook → XML, through the command line: the real
// exports come back as a parser sees them, and a document in our own forms byte for byte.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/invoke.hpp"
#include "support/kalvo_cli.hpp"
#include "support/paths.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::request;

// What a parser sees of a classification document: the system's fields (the date as numbers)
// and every item in document order with its parent.
struct Seen {
  std::vector<std::string> system;
  std::vector<std::string> items;  // "parent > ID | Name | Description | Availability"
};

void walk(pugi::xml_node list, const std::string& parent, std::vector<std::string>& out) {
  for (pugi::xml_node item : list.children("Item")) {
    const std::string id = item.child_value("ID");
    const pugi::xml_node availability = item.child("Availability");
    out.push_back(parent + " > " + id + " | " + item.child_value("Name") + " | " +
                  item.child_value("Description") + " | " +
                  (availability ? availability.child_value() : "(none)"));
    walk(item.child("Children"), id, out);
  }
}

Seen seen(const fs::path& file) {
  pugi::xml_document doc;
  const auto parsed =
      doc.load_file(file.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  EXPECT_TRUE(parsed) << file << ": " << parsed.description();
  const pugi::xml_node system =
      doc.child("BuildingInformation").child("Classification").child("System");
  const pugi::xml_node date = system.child("EditionDate");
  Seen s;
  s.system = {system.child_value("Name"), system.child_value("EditionVersion"),
              std::to_string(std::atoi(date.child_value("Year"))) + "-" +
                  std::to_string(std::atoi(date.child_value("Month"))) + "-" +
                  std::to_string(std::atoi(date.child_value("Day"))),
              system.child_value("Description"), system.child_value("Source")};
  walk(system.child("Items"), "", s.items);
  return s;
}

class ArchicadRoundTrip : public ::testing::Test {
 protected:
  ~ArchicadRoundTrip() override { fs::remove_all(dir_); }
  fs::path dir_ = test::make_temp_dir("kalvo-archicad-round-trip");
};

struct Export {
  std::string file;
  size_t items;
  std::vector<std::string> not_imported;
};

TEST_F(ArchicadRoundTrip, EveryRealExportComesBackAsAParserSeesIt) {
  const fs::path corpus = test::shared_dir() / "corpus" / "archicad-xml";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no Archicad exports in " << corpus;
  const Export exports[] = {
      {"moult__CBI_L2_Classification.xml", 64, {}},
      {"moult__CCS(DK)m.xml", 912, {}},
      {"moult__GuBIMclass_v.1.2_CA-ClassManager_.xml", 532, {}},
      {"moult__NATSPEC_2017.xml", 561, {}},
      {"moult__NS3451.xml", 313, {}},
      {"moult__SINAPI.xml", 5717, {}},
      {"moult__STABU-Element_(6_Cijfers).xml",
       2459,
       {"Não importado: PropertyDefinitionGroups (13 grupos)"}},
      {"moult__TALO2000_Hankenimikkeisto_FIN.xml", 122, {}},
      {"moult__UniformatII-0918.xml", 478, {}},
      {"nobuho__archicad_classification_property.xml",
       153,
       {"Não importado: PropertyDefinitionGroups (21 grupos)"}},
  };
  for (const auto& e : exports) {
    SCOPED_TRACE(e.file);
    const fs::path original = corpus / e.file;
    const fs::path book = dir_ / "book.xlsx", back = dir_ / "back.xml";
    const auto imported =
        test::kalvo({"import", "archicad", original.string(), "-o", book.string()});
    ASSERT_EQ(imported.rc, 0) << imported.err;
    std::string expected_err;
    for (const auto& line : e.not_imported) expected_err += line + "\n";
    EXPECT_EQ(imported.err, expected_err);
    const auto converted = test::kalvo({"convert", "custom", book.string(), "-o", back.string()});
    ASSERT_EQ(converted.rc, 0) << converted.err;
    const Seen a = seen(original), b = seen(back);
    EXPECT_EQ(a.system, b.system);
    EXPECT_EQ(a.items.size(), e.items);
    ASSERT_EQ(b.items.size(), a.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) ASSERT_EQ(b.items[i], a.items[i]) << "item " << i;

    // Our own output, imported and converted again, is the same bytes.
    const fs::path again = dir_ / "again.xml";
    ASSERT_EQ(test::kalvo({"import", "archicad", back.string(), "-o", book.string()}).rc, 0);
    ASSERT_EQ(test::kalvo({"convert", "custom", book.string(), "-o", again.string()}).rc, 0);
    EXPECT_EQ(test::read_file(again), test::read_file(back));
  }
}

// A document written in the forms we write (declaration, two spaces, Description pairs, no
// Children on leaves) comes back byte for byte, in either language of the workbook.
constexpr const char* kOurForms = R"(<?xml version="1.0" encoding="utf-8"?>
<BuildingInformation>
  <Classification>
    <System>
      <Name>Sistema &amp; &quot;teste&quot;</Name>
      <EditionVersion>v2</EditionVersion>
      <EditionDate>
        <Year>2019</Year>
        <Month>08</Month>
        <Day>23</Day>
      </EditionDate>
      <Description>linha um
linha dois </Description>
      <Source></Source>
      <Items>
        <Item>
          <ID>0.1</ID>
          <Name></Name>
          <Description>  espaços  </Description>
          <Availability>Zone</Availability>
          <Children>
            <Item>
              <ID>73887/10</ID>
              <Name>dez</Name>
              <Description></Description>
            </Item>
            <Item>
              <ID>73887/2</ID>
              <Name>dois &lt;2&gt;</Name>
              <Description></Description>
              <Availability>None</Availability>
            </Item>
          </Children>
        </Item>
        <Item>
          <ID>A</ID>
          <Name>SUBSTRUCTURE    </Name>
          <Description></Description>
          <Availability>ModelElement</Availability>
        </Item>
      </Items>
    </System>
  </Classification>
</BuildingInformation>)";

TEST_F(ArchicadRoundTrip, OurOwnFormsComeBackByteForByte) {
  const fs::path original = dir_ / "ours.xml", book = dir_ / "ours.xlsx", back = dir_ / "back.xml";
  test::write_file(original, kOurForms);
  for (const std::string lang : {"pt", "en"}) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(
        test::kalvo({"import", "archicad", original.string(), "-o", book.string(), "--lang", lang})
            .rc,
        0);
    const auto converted = test::kalvo({"convert", "custom", book.string(), "-o", back.string()});
    ASSERT_EQ(converted.rc, 0) << converted.err;
    EXPECT_EQ(test::read_file(back), kOurForms);
  }
}

TEST_F(ArchicadRoundTrip, OptionsAndTheFlagOverTheWorkbooksMetadata) {
  const fs::path original = dir_ / "ours.xml", book = dir_ / "ours.xlsx", back = dir_ / "back.xml";
  test::write_file(original, kOurForms);
  ASSERT_EQ(test::kalvo({"import", "archicad", original.string(), "-o", book.string()}).rc, 0);
  ASSERT_EQ(
      test::kalvo({"convert", "custom", book.string(), "-o", back.string(), "--name", "Outro"}).rc,
      0);
  Seen s = seen(back);
  EXPECT_EQ(s.system[0], "Outro");
  EXPECT_EQ(s.system[1], "v2");  // the workbook's, where no option says otherwise
  ASSERT_EQ(test::kalvo(
                {"convert", "custom", book.string(), "-o", back.string(), "--no-workbook-metadata"})
                .rc,
            0);
  s = seen(back);
  EXPECT_NE(s.system[0], "Sistema & \"teste\"");  // the kind's default
  EXPECT_NE(s.system[1], "v2");
  EXPECT_EQ(s.items.size(), 4u);  // the structure still holds
}

TEST_F(ArchicadRoundTrip, TheCommandAnswersAndTheWorkbookDescribesItsSystem) {
  const fs::path original = dir_ / "ours.xml", book = dir_ / "ours.xlsx";
  test::write_file(original, std::string(kOurForms).insert(
                                 std::string(kOurForms).rfind("</BuildingInformation>"),
                                 "<PropertyDefinitionGroups><G/></PropertyDefinitionGroups>"));
  const auto answers = test::invoke(
      {request("import_archicad_xml",
               {{"path", original.string()}, {"outPath", book.string()}, {"lang", "en"}}),
       request("load_excel_file", {{"path", book.string()}}), request("describe_workbook"),
       request("process_personalizado_excel")});
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(
      answers[0].dump(),
      R"x({"ok":{"item_count":4,"system_name":"Sistema & \"teste\"","not_imported":["Not imported: PropertyDefinitionGroups (1 groups)"]}})x");
  EXPECT_EQ(answers[1]["ok"][0]["name"], "Classification");
  EXPECT_EQ(answers[1]["ok"][1]["name"], "System");
  EXPECT_EQ(
      answers[2]["ok"]["custom_system"].dump(),
      R"({"name":"Sistema & \"teste\"","edition_version":"v2","edition_date":{"year":2019,"month":8,"day":23},"description":"linha um\nlinha dois ","source":"","explicit_tree":true})");
  EXPECT_EQ(answers[3]["ok"]["node_count"], 4);

  // Without a target the document is only read, with the same answer.
  const auto read_only = test::invoke({request(
      "import_archicad_xml", {{"path", original.string()}, {"outPath", nullptr}, {"lang", "en"}})});
  EXPECT_EQ(read_only[0], answers[0]);

  // A file that is no classification is named as such, and nothing is written.
  const fs::path other = dir_ / "other.xml", none = dir_ / "none.xlsx";
  test::write_file(other, "<html/>");
  const auto refused = test::invoke(
      {request("import_archicad_xml",
               {{"path", other.string()}, {"outPath", none.string()}, {"lang", "pt"}})});
  EXPECT_EQ(
      refused[0].dump(),
      R"({"err":"Este ficheiro não é uma classificação do Archicad: o elemento principal é <html>, não <BuildingInformation>."})");
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(ArchicadRoundTrip, TheCustomTemplatesGiveNoAvailability) {
  for (const auto& [kind, lang] :
       {std::pair{"custom", "pt"}, {"custom", "en"}, {"example", "pt"}, {"example", "en"}}) {
    SCOPED_TRACE(std::string(kind) + " " + lang);
    const fs::path book = dir_ / "t.xlsx", xml = dir_ / "t.xml";
    ASSERT_EQ(test::kalvo({"template", kind, "-o", book.string(), "--lang", lang}).rc, 0);
    ASSERT_EQ(test::kalvo({"convert", "custom", book.string(), "-o", xml.string()}).rc, 0);
    EXPECT_EQ(test::read_file(xml).find("Availability"), std::string::npos);
  }
}

}  // namespace
}  // namespace kalvo
