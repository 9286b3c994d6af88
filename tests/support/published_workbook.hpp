#pragma once

// The published SECClasS V2 workbook in ../shared/data; tests that use it call
// KALVO_REQUIRE_PUBLISHED_SECCLASS() first.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/paths.hpp"

namespace kalvo::test {

inline std::filesystem::path published_secclass_path() {
  return shared_dir() / "data" / "secclass-v2.0-published.xlsx";
}

// The published file is about 1.3 MB; anything far smaller under its name is some other
// workbook (a folder laid out from another source), and the tests that need the real tables
// skip rather than report the file's contents as our faults.
inline std::string published_secclass_missing_reason() {
  if (!have_shared()) return "../shared is not present";
  std::error_code ec;
  const auto size = std::filesystem::file_size(published_secclass_path(), ec);
  if (ec) return "../shared/data/secclass-v2.0-published.xlsx is not present";
  if (size < 1'000'000)
    return "../shared/data/secclass-v2.0-published.xlsx is not the published SECClasS workbook (" +
           std::to_string(size) + " bytes, the published file is about 1.3 MB)";
  return {};
}

#define KALVO_REQUIRE_PUBLISHED_SECCLASS()                                           \
  do {                                                                               \
    if (auto why = ::kalvo::test::published_secclass_missing_reason(); !why.empty()) \
      GTEST_SKIP() << why;                                                           \
  } while (0)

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
