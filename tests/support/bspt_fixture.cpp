#include "support/bspt_fixture.hpp"

#include <algorithm>
#include <stdexcept>

namespace kalvo::test {

const std::vector<std::string>& BsptFixture::header() {
  static const std::vector<std::string> h = {"NÍVEL",
                                             "WBS",
                                             "GRUPO / ARTIGO",
                                             "DESCRIÇÃO",
                                             "Requisitos mínimos de informação geométrica",
                                             "IFC Class",
                                             "PredefinedType",
                                             "ObjectType",
                                             "IFC Property",
                                             "SECClasS       Código EF",
                                             "SECClasS       Descrição EF",
                                             "SECClasS       Código Ss",
                                             "SECClasS       Descrição Ss",
                                             "SECClasS       Código Pr",
                                             "SECClasS       Descrição Pr",
                                             "EXEMPLOS",
                                             "OBSERVAÇÕES",
                                             "UNIDADES"};
  return h;
}

std::vector<std::string> BsptFixture::row(const std::map<std::string, std::string>& cells) {
  const auto& h = header();
  std::vector<std::string> out(h.size());
  for (const auto& [name, value] : cells) {
    auto it = std::find(h.begin(), h.end(), name);
    if (it == h.end()) throw std::invalid_argument("no bSPT column " + name);
    out[static_cast<size_t>(it - h.begin())] = value;
  }
  return out;
}

std::vector<std::string> BsptFixture::item(const std::string& level, const std::string& code,
                                           const std::string& kind,
                                           const std::string& description) {
  return row(
      {{"NÍVEL", level}, {"WBS", code}, {"GRUPO / ARTIGO", kind}, {"DESCRIÇÃO", description}});
}

const std::string& BsptFixture::montagem_text() {
  static const std::string text =
      "Descrição\nMontagem e desmontagem\n\n"
      "Requisitos geométricos (LOIN)\nLOD 200\n\n"
      "Mapeamento IFC\nClass: IfcBuildingElementProxy\nObjectType: Estaleiro\n\n"
      "SECClasS (cruzado)\nEF — EF_20_10 \nSs — Ss_15_10 Sistemas de estaleiro\n\n"
      "Exemplos\nContentores\n\n"
      "Observações\nInclui licenças\n\n"
      "Unidades: vg";
  return text;
}

std::vector<std::vector<std::string>> BsptFixture::rows() {
  return {
      {"v01 12/2025"},
      {"", "  ", std::string("  ") + kSystem + " "},
      header(),
      row({{"GRUPO / ARTIGO", "I"}, {"DESCRIÇÃO", "antes do primeiro código"}}),  // row 4
      item("1", "01", "G", "ESTALEIRO"),
      item("2", "01.01", "G", "INSTALAÇÕES PROVISÓRIAS"),
      item("3", "01.01.01", "A", "MONTAGEM"),
      row({{"NÍVEL", "4"},
           {"GRUPO / ARTIGO", " i "},
           {"DESCRIÇÃO", " Montagem e desmontagem "},
           {"Requisitos mínimos de informação geométrica", "LOD 200"},
           {"IFC Class", "IfcBuildingElementProxy"},
           {"PredefinedType", "  "},
           {"ObjectType", "Estaleiro"},
           {"SECClasS       Código EF", "EF_20_10"},
           {"SECClasS       Código Ss", "Ss_15_10"},
           {"SECClasS       Descrição Ss", "Sistemas de estaleiro"},
           {"SECClasS       Descrição Pr", "descrição sem código"},
           {"EXEMPLOS", "Contentores"},
           {"OBSERVAÇÕES", "Inclui licenças"},
           {"UNIDADES", "  vg  "}}),
      row({{"GRUPO / ARTIGO", "I"}, {"DESCRIÇÃO", "Segunda"}}),
      item("3", "01.01.02", "A", "DESMONTAGEM"),
      // An I row with something in its code cell: not validated, not a node, last code kept.
      row({{"WBS", "x.y"}, {"GRUPO / ARTIGO", "I"}, {"UNIDADES", "m2"}}),
      item("2", "01.02", "E", "OUTRO"),
      row({{"GRUPO / ARTIGO", "I"}, {"DESCRIÇÃO", "Sob outro"}}),
      item("NÍVEL", "WBS", "GRUPO / ARTIGO", "DESCRIÇÃO"),
      {},
      // Level and kind only: skipped, counted nowhere.
      row({{"NÍVEL", "4"}, {"GRUPO / ARTIGO", "I"}}),
      row({{"GRUPO / ARTIGO", "I"}, {"DESCRIÇÃO", "Terceira, número 20"}}),
      // Code only: the informative text is empty, so only the example article is made.
      row({{"WBS", "9"}, {"GRUPO / ARTIGO", "I"}}),
      item("3", "02.01.01", "A", "PRIMEIRO"),
      item("1", "02", "G", "SEGUNDO GRUPO"),
      item("2", "02.01", "G", "SUBGRUPO"),
      item("", "02.02", "", "Sem tipo"),
  };
}

}  // namespace kalvo::test
