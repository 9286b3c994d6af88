#include "micro/bench_support.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace kalvo::bench {
namespace {

struct Table {
  std::string_view code;
  std::string_view sheet;
  std::string_view title;
  size_t rows;  // item rows, as in the published workbook
};

constexpr std::array<Table, 13> kTables = {{
    {"Co", "Co-Complexos", "Complexos - conjuntos de edifícios, como complexo ou campus", 417},
    {"En", "En-Entidades", "Entidades - tipo de edifício ou construção", 596},
    {"Ac", "Ac-Atividades", "Atividades - atividades que tomam lugar num Complexo", 948},
    {"SL", "SL-Espaços&Locais", "Espaços e Locais", 1146},
    {"EF", "EF-Elementos&Funções", "Elementos e Funções - 1º nível de detalhe", 230},
    {"Ss", "Ss-Sistemas", "Sistemas - 2º nível de detalhe de classificação de objetos", 2706},
    {"Pr", "Pr-Produtos", "Produtos - 3º nível de detalhe de classificação de objetos", 8421},
    {"Ma", "Ma-Materiais", "Materiais", 447},
    {"FI", "FI-FormasInformação", "Formas de Informação", 94},
    {"PM", "PM-GestãoProjeto", "Gestão de Projeto", 1105},
    {"Ro", "Ro-Agentes", "Agentes - cargos ou responsabilidades", 287},
    {"TE", "TE-Ferramentas&Equipamentos", "Ferramentas e Equipamentos", 882},
    {"Zz", "Zz-CAD&Modelação", "CAD e Modelação", 132},
}};

constexpr std::array<std::string_view, 10> kWords = {
    "Sistemas",   "de",    "revestimento", "cerâmico", "paredes",
    "exteriores", "betão", "estruturas",   "aço",      "acessórios"};

// Depth-first codes under `prefix`, fan-out 12, up to four segments below the table.
void emit(std::vector<std::vector<std::string>>& rows, const std::string& prefix, int depth,
          size_t target) {
  for (int i = 1; i <= 12 && rows.size() < target + 2; ++i) {
    char seg[8];
    std::snprintf(seg, sizeof seg, "_%02d", i * 5);
    std::string code = prefix + seg;
    std::string title;
    for (size_t w = 0; w < 4; ++w) {
      if (w) title += ' ';
      title += kWords[(rows.size() * 7 + w * 3) % kWords.size()];
    }
    rows.push_back({code, title, std::to_string(depth + 1)});
    if (depth < 4) emit(rows, code, depth + 1, target);
  }
}

LoadedWorkbook build() {
  LoadedWorkbook wb;
  wb.file_name = "secclass-like.xlsx";
  wb.path = wb.file_name;
  for (const auto& t : kTables) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({std::string(t.code), std::string(t.title), ""});
    rows.push_back({"Código", "Título", "Nível"});
    emit(rows, std::string(t.code), 1, t.rows);
    wb.sheets.push_back({std::string(t.sheet), SheetData::from_rows(rows)});
  }
  return wb;
}

}  // namespace

const LoadedWorkbook& secclass_like_workbook() {
  static const LoadedWorkbook wb = build();
  return wb;
}

const std::vector<std::string>& secclass_like_sheet_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& t : kTables) n.emplace_back(t.sheet);
    return n;
  }();
  return names;
}

const std::vector<std::string>& secclass_like_codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> c;
    for (const auto& t : kTables) c.emplace_back(t.code);
    for (const auto& s : secclass_like_workbook().sheets) {
      for (size_t r = 2; r < s.data.row_count(); ++r) c.emplace_back(s.data.cell(r, 0));
    }
    return c;
  }();
  return codes;
}

}  // namespace kalvo::bench
