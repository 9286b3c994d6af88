#pragma once

// The published SECClasS V2 workbook in ../shared/data; tests that use it call
// KALVO_REQUIRE_SHARED() first.

#include <filesystem>
#include <string>
#include <vector>

#include "support/paths.hpp"

namespace kalvo::test {

inline std::filesystem::path published_secclass_path() {
  return shared_dir() / "data" / "secclass-v2.0-published.xlsx";
}

// Its sheet names in tab order: two introductory sheets, then the thirteen tables.
inline const std::vector<std::string>& published_secclass_tabs() {
  static const std::vector<std::string> tabs = {
      "Introdução",           "Todas_Tabelas",
      "Co-Complexos",         "En-Entidades",
      "Ac-Atividades",        "SL-Espaços&Locais",
      "EF-Elementos&Funções", "Ss-Sistemas",
      "Pr-Produtos",          "Ma-Materiais",
      "FI-FormasInformação",  "PM-GestãoProjeto",
      "Ro-Agentes",           "TE-Ferramentas&Equipamentos",
      "Zz-CAD&Modelação"};
  return tabs;
}

}  // namespace kalvo::test
