#include "engine/system_sheet.hpp"

#include <fmt/format.h>

#include <charconv>

#include "base/unicode.hpp"
#include "engine/headers.hpp"

namespace kalvo {
namespace {

// YEAR-MONTH-DAY, the year possibly negative, then nothing or a time after a space or a "T".
std::optional<EditionDate> parse_date(std::string_view text) {
  text = text::trim(text);
  EditionDate date;
  const char* p = text.data();
  const char* end = p + text.size();
  auto r = std::from_chars(p, end, date.year);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, date.month);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, date.day);
  if (r.ec != std::errc()) return std::nullopt;
  if (r.ptr != end && *r.ptr != ' ' && *r.ptr != 'T') return std::nullopt;
  return date;
}

enum class Field { None, Name, Version, Date, Description, Source, Structure };

Field field_of(std::string_view label) {
  const std::string key = normalize_header(label);
  if (key == "nome" || key == "name") return Field::Name;
  if (key == "versao" || key == "editionversion" || key == "versaodaedicao") return Field::Version;
  if (key == "data" || key == "editiondate" || key == "datadaedicao") return Field::Date;
  if (key == "descricao" || key == "description") return Field::Description;
  if (key == "fonte" || key == "source") return Field::Source;
  if (key == "estrutura" || key == "structure") return Field::Structure;
  return Field::None;
}

}  // namespace

SystemMetadata SystemSheet::applied_to(SystemMetadata m) const {
  if (name) m.name = *name;
  if (edition_version) m.edition_version = *edition_version;
  if (edition_date) m.edition_date = *edition_date;
  if (description) m.description = *description;
  if (source) m.source = *source;
  return m;
}

const SystemSheetTexts& system_sheet_texts(bool english) {
  static constexpr SystemSheetTexts pt{"Sistema",   "Nome",  "Versão",    "Data da edição",
                                       "Descrição", "Fonte", "Estrutura", "explícita"};
  static constexpr SystemSheetTexts en{"System",      "Name",   "Edition version", "Edition date",
                                       "Description", "Source", "Structure",       "explicit"};
  return english ? en : pt;
}

bool is_system_sheet_name(std::string_view name) {
  const std::string folded = text::to_lower(text::trim(name));
  return folded == "sistema" || folded == "system";
}

SystemSheet read_system_sheet(const LoadedWorkbook& workbook) {
  SystemSheet out;
  const NamedSheet* found = nullptr;
  for (const auto& sheet : workbook.sheets) {
    if (is_system_sheet_name(sheet.name)) {
      found = &sheet;
      break;
    }
  }
  if (!found || found->data.col_count() == 0) return out;
  const SheetData& sheet = found->data;
  for (size_t r = 0; r < sheet.row_count(); ++r) {
    const std::string_view value = sheet.col_count() > 1 ? sheet.cell(r, 1) : std::string_view{};
    switch (field_of(sheet.cell(r, 0))) {
      case Field::Name:
        out.name = std::string(value);
        break;
      case Field::Version:
        out.edition_version = std::string(value);
        break;
      case Field::Date:
        if (auto date = parse_date(value)) out.edition_date = *date;
        break;
      case Field::Description:
        out.description = std::string(value);
        break;
      case Field::Source:
        out.source = std::string(value);
        break;
      case Field::Structure: {
        const std::string v = normalize_header(value);
        out.explicit_tree = v == "explicita" || v == "explicit";
        break;
      }
      case Field::None:
        break;
    }
  }
  return out;
}

std::string edition_date_text(const EditionDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace kalvo
