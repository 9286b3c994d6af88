#pragma once

#include <map>
#include <string>
#include <vector>

namespace kalvo::test {

// A small sheet in the bSPT WBS layout: version line, system name, the eighteen headers of the
// published articulado in row 3 (the SECClasS ones with runs of seven spaces), then groups,
// articles, an Other row, informative rows before the first code, under the same code and
// under the next, a repeated header, blank rows and rows out of order.
struct BsptFixture {
  static const std::vector<std::string>& header();
  // One data row by header name, the other cells empty.
  static std::vector<std::string> row(const std::map<std::string, std::string>& cells);
  static std::vector<std::string> item(const std::string& level, const std::string& code,
                                       const std::string& kind, const std::string& description);

  static std::vector<std::vector<std::string>> rows();

  static constexpr const char* kSheet = "WBS PADRÃO";
  static constexpr const char* kSystem =
      "WBS - ARTICULADO PARA O MAPA DE QUANTIDADES E TRABALHOS (MQT)";
  // The informative text of the first informative row under 01.01.01 (MONTAGEM).
  static const std::string& montagem_text();
};

}  // namespace kalvo::test
