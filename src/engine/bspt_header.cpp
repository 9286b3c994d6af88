#include "engine/bspt_header.hpp"

#include <array>
#include <initializer_list>

#include "engine/headers.hpp"

namespace kalvo {
namespace {

// Accepted header texts of one column, normalised once.
struct Column {
  std::optional<size_t> WbsColumns::*optional_field = nullptr;
  size_t WbsColumns::*required_field = nullptr;
  std::vector<std::string> keys;

  Column(size_t WbsColumns::*field, std::initializer_list<std::string_view> texts)
      : required_field(field) {
    for (auto t : texts) keys.push_back(normalize_bspt_header(t));
  }
  Column(std::optional<size_t> WbsColumns::*field, std::initializer_list<std::string_view> texts)
      : optional_field(field) {
    for (auto t : texts) keys.push_back(normalize_bspt_header(t));
  }
};

const std::vector<Column>& columns() {
  static const std::vector<Column> table = {
      {&WbsColumns::level, {"NÍVEL", "NIVEL", "Level"}},
      {&WbsColumns::code, {"WBS", "Código WBS", "Codigo WBS"}},
      {&WbsColumns::kind, {"GRUPO / ARTIGO", "GRUPO/ARTIGO", "G/A/I", "TIPO"}},
      {&WbsColumns::description, {"DESCRIÇÃO", "DESCRICAO", "Description", "TÍTULO"}},
      {&WbsColumns::loin,
       {"Requisitos mínimos de informação geométrica",
        "Requisitos minimos de informacao geometrica", "LOIN"}},
      {&WbsColumns::ifc_class, {"IFC Class", "IfcClass"}},
      {&WbsColumns::predefined_type, {"PredefinedType", "Predefined Type"}},
      {&WbsColumns::object_type, {"ObjectType", "Object Type"}},
      {&WbsColumns::ifc_property, {"IFC Property", "IfcProperty"}},
      {&WbsColumns::ef_code, {"SECClasS Código EF", "SECClasS Codigo EF"}},
      {&WbsColumns::ef_description, {"SECClasS Descrição EF", "SECClasS Descricao EF"}},
      {&WbsColumns::ss_code, {"SECClasS Código Ss", "SECClasS Codigo Ss"}},
      {&WbsColumns::ss_description, {"SECClasS Descrição Ss", "SECClasS Descricao Ss"}},
      {&WbsColumns::pr_code, {"SECClasS Código Pr", "SECClasS Codigo Pr"}},
      {&WbsColumns::pr_description, {"SECClasS Descrição Pr", "SECClasS Descricao Pr"}},
      {&WbsColumns::examples, {"EXEMPLOS", "Exemplos"}},
      {&WbsColumns::observations, {"OBSERVAÇÕES", "OBSERVACOES", "Observações"}},
      {&WbsColumns::units, {"UNIDADES", "Unidades"}},
  };
  return table;
}

}  // namespace

std::string normalize_bspt_header(std::string_view text) {
  const std::string key = normalize_header(text);
  // normalize_header keeps ñ (already lower-cased); this matcher folds it to n as well.
  std::string out;
  out.reserve(key.size());
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '\xC3' && i + 1 < key.size() && key[i + 1] == '\xB1') {
      out += 'n';
      ++i;
    } else {
      out += key[i];
    }
  }
  return out;
}

std::optional<WbsColumns> match_bspt_header(const std::vector<std::string>& row) {
  std::vector<std::string> keys;
  keys.reserve(row.size());
  for (const auto& cell : row) keys.push_back(normalize_bspt_header(cell));

  WbsColumns found;
  for (const auto& column : columns()) {
    std::optional<size_t> position;
    for (size_t i = 0; i < keys.size() && !position; ++i) {
      for (const auto& accepted : column.keys) {
        if (keys[i] == accepted) {
          position = i;
          break;
        }
      }
    }
    if (column.required_field) {
      if (!position) return std::nullopt;
      found.*column.required_field = *position;
    } else {
      found.*column.optional_field = position;
    }
  }
  return found;
}

}  // namespace kalvo
