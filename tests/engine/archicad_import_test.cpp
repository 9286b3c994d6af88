// Reading an Archicad classification document: the items as they stream, what is left out,
// and hostile or foreign documents, each refused with a clear error and bounded work.
#include "engine/archicad_import.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "base/app_error.hpp"

namespace kalvo {
namespace {

struct Read {
  ArchicadImport result;
  std::vector<std::string> rows;  // "id|name|description|parent|availability"
};

Read read(std::string_view xml) {
  Read out;
  xml::MemorySource source(xml);
  out.result = read_archicad_xml(source, "t.xml", [&](const ArchicadItem& item) {
    out.rows.push_back(fmt::format("{}|{}|{}|{}|{}", item.id, item.name, item.description,
                                   item.parent, static_cast<int>(item.availability)));
  });
  return out;
}

std::string error_of(xml::ByteSource& source) {
  try {
    read_archicad_xml(source, "t.xml", [](const ArchicadItem&) {});
  } catch (const CommandError& e) {
    return e.text();
  }
  return "(no error)";
}

std::string error_of(std::string_view xml) {
  xml::MemorySource source(xml);
  return error_of(source);
}

TEST(ArchicadImport, ItemsInDocumentOrderWithTheirParents) {
  // A byte-order mark, tabs, self-closed and absent Children, an empty Name, escapes.
  const Read r = read(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
      "<BuildingInformation>\n\t<Classification>\n\t\t<System>\n"
      "\t\t\t<Name>CCS</Name>\n\t\t\t<EditionVersion>R1</EditionVersion>\n"
      "\t\t\t<EditionDate><Year>2017</Year><Month>6</Month><Day>21</Day></EditionDate>\n"
      "\t\t\t<Description/>\n\t\t\t<Source>s &amp; t</Source>\n\t\t\t<Items>\n"
      "\t\t\t\t<Item><ID>B</ID><Name/><Description>d &lt;1&gt;</Description>"
      "<Availability>None</Availability><Children>"
      "<Item><ID>B.2</ID><Name>two </Name><Description/><Availability>Zone</Availability>"
      "<Children/></Item>"
      "<Item><ID>B.10</ID><Name>ten</Name><Description/></Item>"
      "</Children></Item>\n"
      "\t\t\t\t<Item><ID>A</ID><Name>a</Name><Description/>"
      "<Availability>ModelElement</Availability><Children></Children></Item>\n"
      "\t\t\t</Items>\n\t\t</System>\n\t</Classification>\n"
      "\t<PropertyDefinitionGroups><PropertyDefinitionGroup/><PropertyDefinitionGroup>"
      "<Name>x</Name></PropertyDefinitionGroup></PropertyDefinitionGroups>\n"
      "</BuildingInformation>");
  EXPECT_EQ(r.rows,
            (std::vector<std::string>{"B||d <1>||3", "B.2|two ||B|2", "B.10|ten||B|0", "A|a|||1"}));
  const SystemSheet& s = r.result.system;
  EXPECT_TRUE(s.explicit_tree);
  EXPECT_EQ(s.name, "CCS");
  EXPECT_EQ(s.edition_version, "R1");
  EXPECT_EQ(s.edition_date, (EditionDate{2017, 6, 21}));
  EXPECT_EQ(s.description, "");
  EXPECT_EQ(s.source, "s & t");
  EXPECT_EQ(r.result.items, 4u);
  ASSERT_EQ(r.result.not_imported.size(), 1u);
  EXPECT_EQ(not_imported_text(r.result.not_imported[0], false),
            "Não importado: PropertyDefinitionGroups (2 grupos)");
  EXPECT_EQ(not_imported_text(r.result.not_imported[0], true),
            "Not imported: PropertyDefinitionGroups (2 groups)");
}

TEST(ArchicadImport, UnknownElementsInsideAreReportedByWhereTheyStood) {
  const Read r = read(
      "<BuildingInformation><Classification><System><Name>n</Name><Extra>1</Extra><Items>"
      "<Item><ID>1</ID><Name>a</Name><Description/><Color>red</Color></Item>"
      "<Item><ID>2</ID><Name>b</Name><Description/><Color>blue</Color></Item>"
      "</Items></System></Classification></BuildingInformation>");
  EXPECT_EQ(r.rows.size(), 2u);
  ASSERT_EQ(r.result.not_imported.size(), 2u);
  EXPECT_EQ(not_imported_text(r.result.not_imported[0], false),
            "Não importado: System/Extra (1 vezes)");
  EXPECT_EQ(not_imported_text(r.result.not_imported[1], true),
            "Not imported: Item/Color (2 times)");
}

// Bytes made as they are read: a document far larger than memory costs nothing until read.
class GeneratedSource final : public xml::ByteSource {
 public:
  GeneratedSource(std::string head, char fill, uint64_t fill_bytes, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), fill_(fill), left_(fill_bytes) {}
  size_t read(char* dst, size_t capacity) override {
    size_t n = 0;
    while (n < capacity) {
      if (head_pos_ < head_.size()) {
        dst[n++] = head_[head_pos_++];
      } else if (left_ > 0) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(left_, capacity - n));
        std::memset(dst + n, fill_, k);
        n += k;
        left_ -= k;
      } else if (tail_pos_ < tail_.size()) {
        dst[n++] = tail_[tail_pos_++];
      } else {
        break;
      }
    }
    return n;
  }

 private:
  std::string head_, tail_;
  char fill_;
  uint64_t left_;
  size_t head_pos_ = 0, tail_pos_ = 0;
};

std::string nested(size_t levels) {
  std::string s = "<BuildingInformation><Classification><System><Items>";
  for (size_t i = 0; i < levels; ++i) s += "<Item><ID>x</ID><Children>";
  for (size_t i = 0; i < levels; ++i) s += "</Children></Item>";
  return s + "</Items></System></Classification></BuildingInformation>";
}

TEST(ArchicadImport, HostileAndForeignDocumentsAreRefusedClearly) {
  const std::string not_archicad(kNotArchicadText);
  struct Case {
    std::string name;
    std::string xml;
    std::string error_start;
  };
  const Case cases[] = {
      {"a DOCTYPE with an entity",
       "<?xml version=\"1.0\"?><!DOCTYPE B [<!ENTITY e \"x\">]><BuildingInformation>&e;"
       "</BuildingInformation>",
       not_archicad + "o XML não é válido ("},
      {"billion laughs",
       "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
       "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
       "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">]>"
       "<BuildingInformation>&lol2;</BuildingInformation>",
       not_archicad + "o XML não é válido ("},
      {"an undeclared entity", "<BuildingInformation>&nbsp;</BuildingInformation>",
       not_archicad + "o XML não é válido ("},
      {"10,000 levels of items", nested(10000), not_archicad + "o XML não é válido ("},
      {"invalid UTF-8",
       "<BuildingInformation><Classification><System><Name>\xC3\x28</Name></System>"
       "</Classification></BuildingInformation>",
       not_archicad + "o XML não é válido ("},
      {"BuildingInformation without Classification",
       "<BuildingInformation><PropertyDefinitionGroups/></BuildingInformation>",
       not_archicad + "<BuildingInformation> não tem nenhum elemento <Classification>."},
      {"Classification without System",
       "<BuildingInformation><Classification/></BuildingInformation>",
       not_archicad + "<Classification> não tem nenhum elemento <System>."},
      {"another document", "<html><body/></html>",
       not_archicad + "o elemento principal é <html>, não <BuildingInformation>."},
      {"not XML", "Código,Título\n1,Um\n", not_archicad + "o XML não é válido ("},
      {"an item without ID",
       "<BuildingInformation><Classification><System><Items><Item><Name>a</Name></Item>"
       "</Items></System></Classification></BuildingInformation>",
       not_archicad + "o 1.º item não tem <ID>."},
      {"an unknown availability",
       "<BuildingInformation><Classification><System><Items><Item><ID>1</ID>"
       "<Availability>Space</Availability></Item></Items></System></Classification>"
       "</BuildingInformation>",
       not_archicad + "disponibilidade 'Space' inválida no item '1' (use ModelElement, Zone ou "
                      "None)."},
      {"an element inside a text",
       "<BuildingInformation><Classification><System><Name><b>x</b></Name></System>"
       "</Classification></BuildingInformation>",
       not_archicad + "<Name> tem um elemento <b> dentro."},
      {"a date that is no number",
       "<BuildingInformation><Classification><System><EditionDate><Year>MMXX</Year>"
       "</EditionDate></System></Classification></BuildingInformation>",
       not_archicad + "<Year> não é um número: 'MMXX'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = error_of(c.xml);
    EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << error;
  }
}

TEST(ArchicadImport, ATwoGigabyteTextStopsAtTheCellLimit) {
  GeneratedSource source(
      "<BuildingInformation><Classification><System><Items><Item><ID>X1</ID><Name>", 'a',
      uint64_t{2} << 30, "</Name></Item></Items></System></Classification></BuildingInformation>");
  EXPECT_EQ(error_of(source),
            "Não é possível importar: o texto de <Name> do item 'X1' tem mais de 32767 "
            "caracteres, o máximo de uma célula do Excel.");
}

}  // namespace
}  // namespace kalvo
