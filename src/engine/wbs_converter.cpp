#include "engine/wbs_converter.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <array>
#include <unordered_map>

#include "base/app_error.hpp"
#include "base/unicode.hpp"
#include "engine/view_set.hpp"

namespace kalvo {
namespace {

constexpr const char* kMissingHeaderDetail =
    "Headers bSPT obrigatórios (NÍVEL, WBS, GRUPO / ARTIGO, DESCRIÇÃO)";

std::string_view trimmed(const SheetData& sheet, size_t row, std::optional<size_t> col) {
  return col ? text::trim(sheet.cell(row, *col)) : std::string_view{};
}

}  // namespace

RowKind row_kind(std::string_view cell) {
  const auto kind = text::trim(cell);
  // Upper-casing never joins characters, so only a single code point can become G, A or I
  // (the dotless ı, for one, becomes I).
  size_t pos = 0;
  const char32_t cp = text::next_code_point(kind, pos);
  if (kind.empty() || pos != kind.size()) return RowKind::Other;
  switch (utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))) {
    case 'G':
      return RowKind::Group;
    case 'A':
      return RowKind::Article;
    case 'I':
      return RowKind::Informative;
    default:
      return RowKind::Other;
  }
}

bool is_wbs_header_word(std::string_view code) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "código", "codigo", "code", "id", "nan", "wbs", "nível", "nivel", "level"};
  const std::string lower = text::to_lower(code);
  for (auto w : kWords)
    if (lower == w) return true;
  return false;
}

bool is_valid_wbs_code(std::string_view code) noexcept {
  if (code.empty()) return false;
  size_t pos = 0;
  while (pos < code.size()) {
    const char32_t cp = text::next_code_point(code, pos);
    if (cp == '.') continue;
    // An invalid byte decodes as U+FFFD, which is no digit either.
    if (utf8proc_category(static_cast<utf8proc_int32_t>(cp)) != UTF8PROC_CATEGORY_ND) return false;
  }
  return true;
}

WbsValidation validate_wbs(const LoadedWorkbook& workbook, std::string_view sheet_name) {
  WbsValidation out;
  auto& result = out.validation;
  const std::string name(sheet_name);
  const SheetData* sheet = workbook.find(sheet_name);
  if (!sheet) {
    result.add(IssueType::ReadError, fmt::format("Folha '{}' não encontrada", name), name);
    return out;
  }
  if (sheet->row_count() < 4) {
    result.add(IssueType::EmptySheet, fmt::format("Folha '{}' vazia ou sem dados", name), name);
    return out;
  }
  const auto columns = match_bspt_header(sheet->row(2));
  if (!columns) {
    result.add(IssueType::MissingColumn,
               fmt::format("Headers bSPT não detectados em '{}'. Esperado: NÍVEL, WBS, GRUPO / "
                           "ARTIGO, DESCRIÇÃO.",
                           name),
               name, 3);
    out.bspt_detected = false;
    return out;
  }

  ViewSet seen;  // views into the workbook, held by the caller
  for (size_t r = 3; r < sheet->row_count(); ++r) {
    const auto code = text::trim(sheet->cell(r, columns->code));
    const auto description = text::trim(sheet->cell(r, columns->description));
    if (code.empty() && description.empty()) continue;
    if (row_kind(sheet->cell(r, columns->kind)) == RowKind::Informative) continue;
    if (is_wbs_header_word(code)) continue;
    const uint64_t row_number = r + 1;
    if (!code.empty()) {
      if (!is_valid_wbs_code(code)) {
        result.add(IssueType::InvalidCode, fmt::format("Código WBS inválido: '{}'", code), name,
                   row_number);
      }
      if (!seen.insert(code)) {
        result.add(IssueType::DuplicateCode, fmt::format("Código duplicado: '{}'", code), name,
                   row_number);
      }
      if (description.empty()) {
        result.add(IssueType::MissingTitle, fmt::format("Título em falta para código '{}'", code),
                   name, row_number);
      }
    }
  }
  return out;
}

std::string informative_text(const SheetData& sheet, size_t row, const WbsColumns& columns) {
  std::string out;
  auto section = [&out](std::string_view heading, std::string_view body) {
    if (body.empty()) return;
    if (!out.empty()) out += "\n\n";
    out += heading;
    out += body;
  };
  section("Descrição\n", trimmed(sheet, row, columns.description));
  section("Requisitos geométricos (LOIN)\n", trimmed(sheet, row, columns.loin));

  // Sections made of labelled lines, present when any of their cells is.
  std::string lines;
  auto line = [&lines](std::string_view label, std::string_view value) {
    if (value.empty()) return;
    lines += label;
    lines += value;
  };
  line("\nClass: ", trimmed(sheet, row, columns.ifc_class));
  line("\nPredefinedType: ", trimmed(sheet, row, columns.predefined_type));
  line("\nObjectType: ", trimmed(sheet, row, columns.object_type));
  line("\nProperty: ", trimmed(sheet, row, columns.ifc_property));
  section("Mapeamento IFC", lines);

  lines.clear();
  auto cross = [&](std::string_view label, std::optional<size_t> code_col,
                   std::optional<size_t> description_col) {
    const auto code = trimmed(sheet, row, code_col);
    if (code.empty()) return;
    lines += label;
    lines += code;
    lines += ' ';
    lines += trimmed(sheet, row, description_col);
  };
  cross("\nEF — ", columns.ef_code, columns.ef_description);
  cross("\nSs — ", columns.ss_code, columns.ss_description);
  cross("\nPr — ", columns.pr_code, columns.pr_description);
  section("SECClasS (cruzado)", lines);

  section("Exemplos\n", trimmed(sheet, row, columns.examples));
  section("Observações\n", trimmed(sheet, row, columns.observations));
  section("Unidades: ", trimmed(sheet, row, columns.units));
  return out;
}

WbsConversion convert_wbs_sheet(const LoadedWorkbook& workbook, std::string_view sheet_name,
                                const WbsConvertOptions& options) {
  const SheetData* sheet = workbook.find(sheet_name);
  if (!sheet) throw AppError(AppError::Kind::SheetNotFound, std::string(sheet_name));
  const auto columns =
      sheet->row_count() >= 3 ? match_bspt_header(sheet->row(2)) : std::optional<WbsColumns>{};
  if (!columns) throw AppError(AppError::Kind::ColumnNotFound, kMissingHeaderDetail);

  WbsConversion out;
  auto& tree = out.tree;
  tree.reserve(sheet->row_count());
  tree.share_texts_of(*sheet);
  std::string last_code;
  bool have_last_code = false;
  std::unordered_map<std::string, uint32_t, TextHash> informatives_under;

  for (size_t r = 3; r < sheet->row_count(); ++r) {
    const auto code = text::trim(sheet->cell(r, columns->code));
    const auto description = text::trim(sheet->cell(r, columns->description));
    if (code.empty() && description.empty()) continue;
    if (is_wbs_header_word(code)) continue;
    const RowKind kind = row_kind(sheet->cell(r, columns->kind));

    if (kind != RowKind::Informative) {
      if (code.empty()) continue;
      last_code.assign(code);
      have_last_code = true;
      tree.ensure_prefixes(code, '.');
      // A code with an empty segment (01..02) gets its node only here.
      auto [node, existed] = tree.get_or_create(code);
      (void)existed;
      if (!description.empty()) tree.set_title(node, description);
      tree.link_to_parent(code, '.');
      if (kind == RowKind::Group) ++out.stats.groups;
      if (kind == RowKind::Article) ++out.stats.articles;
      continue;
    }

    // Informative rows before the first coded row belong to nothing.
    if (!have_last_code) continue;
    const uint32_t number = 10 * ++informatives_under[last_code];
    std::string parent_title;
    if (const auto* parent = tree.get(last_code); parent && parent->has_title())
      parent_title = *parent->title();

    if (options.include_informatives) {
      std::string body = informative_text(*sheet, r, *columns);
      if (!body.empty()) {
        const std::string child = fmt::format("{}.XXI{:02}", last_code, number);
        auto [node, existed] = tree.get_or_create(child);
        (void)existed;
        tree.set_title(node, parent_title.empty() ? std::string("Artigo Informativo")
                                                  : "Artigo Informativo — " + parent_title);
        tree.set_description(node, body);
        tree.add_child(*tree.get(last_code), child);
        ++out.stats.informatives_created;
      }
    }
    if (options.include_examples) {
      const std::string child = fmt::format("{}.XXE{:02}", last_code, number);
      auto [node, existed] = tree.get_or_create(child);
      (void)existed;
      tree.set_title(node, parent_title.empty() ? std::string("Artigo Exemplo")
                                                : "Artigo Exemplo — " + parent_title);
      tree.add_child(*tree.get(last_code), child);
      ++out.stats.examples_created;
    }
  }

  // The system name: row 2's first cell that is not blank.
  if (sheet->row_count() >= 2) {
    sheet->for_each_stored_cell(1, [&](size_t, std::string_view text) {
      if (out.system_name) return;
      const auto t = text::trim(text);
      if (!t.empty()) out.system_name = std::string(t);
    });
  }
  return out;
}

}  // namespace kalvo
