#include "engine/custom_converter.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "base/app_error.hpp"
#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "engine/view_set.hpp"

namespace kalvo {
namespace {

// For each name in order, the first header cell from the left that matches it.
std::optional<size_t> find_column(const std::vector<std::string_view>& header,
                                  std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    for (size_t i = 0; i < header.size(); ++i)
      if (ascii_equal_ignoring_case(header[i], name)) return i;
  }
  return std::nullopt;
}

std::string_view cell_of(const SheetData& sheet, size_t row, std::optional<size_t> col) {
  return col ? text::trim(sheet.cell(row, *col)) : std::string_view{};
}

std::string_view implied_parent(std::string_view code) {
  const auto dot = code.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : code.substr(0, dot);
}

std::string column_error_text(std::string_view missing) {
  return AppError(AppError::Kind::ColumnNotFound, std::string(missing)).display();
}

}  // namespace

bool is_custom_sheet_name(std::string_view name) {
  const std::string folded = text::to_lower(text::trim(name));
  return folded == "classificacao" || folded == "classification";
}

const NamedSheet* find_custom_sheet(const LoadedWorkbook& workbook) {
  for (const auto& sheet : workbook.sheets) {
    if (is_custom_sheet_name(sheet.name)) return &sheet;
  }
  return nullptr;
}

CustomHeaderMatch match_custom_header(const SheetData& sheet) {
  std::vector<std::string_view> header;
  if (!sheet.empty()) {
    header.reserve(sheet.col_count());
    for (size_t c = 0; c < sheet.col_count(); ++c) header.push_back(text::trim(sheet.cell(0, c)));
  }
  const auto code = find_column(header, {"codigo", "código", "code"});
  if (!code) return {std::nullopt, "codigo/code"};
  const auto title = find_column(header, {"titulo", "título", "title"});
  if (!title) return {std::nullopt, "titulo/title"};
  CustomColumns columns;
  columns.code = *code;
  columns.title = *title;
  columns.parent = find_column(header, {"parent", "pai"});
  columns.description = find_column(header, {"descricao", "descrição", "description"});
  columns.type = find_column(header, {"tipo", "type"});
  return {columns, {}};
}

ValidationResult validate_custom(const LoadedWorkbook& workbook) {
  ValidationResult result;
  const std::string label(kCustomSheetLabel);
  const NamedSheet* found = find_custom_sheet(workbook);
  if (!found) {
    result.add(IssueType::ReadError, fmt::format("Folha obrigatória '{}' não encontrada.", label),
               label);
    return result;
  }
  const SheetData& sheet = found->data;
  if (sheet.row_count() < 2) {
    result.add(IssueType::EmptySheet,
               fmt::format("Folha '{}' vazia ou sem dados de classificação.", label), label);
    return result;
  }
  const auto match = match_custom_header(sheet);
  if (!match.columns) {
    result.add(IssueType::MissingColumn, column_error_text(match.missing), label);
    return result;
  }
  const CustomColumns& cols = *match.columns;

  // Views into the workbook's cells: the caller holds the workbook for the whole run.
  ViewSet all_codes;
  for (size_t r = 1; r < sheet.row_count(); ++r) {
    const auto code = cell_of(sheet, r, cols.code);
    if (!code.empty()) all_codes.insert(code);
  }

  struct ParentRef {
    std::string_view code;
    uint64_t row;
    std::string_view parent;
  };
  std::vector<ParentRef> parents;
  ViewSet seen;
  for (size_t r = 1; r < sheet.row_count(); ++r) {
    const uint64_t row_number = r + 1;
    const auto code = cell_of(sheet, r, cols.code);
    const auto title = cell_of(sheet, r, cols.title);
    const auto parent = cell_of(sheet, r, cols.parent);
    if (!code.empty()) {
      if (title.empty()) {
        result.add(IssueType::MissingTitle,
                   fmt::format("Linha {}: título em falta para o código '{}'.", row_number, code),
                   label, row_number);
      }
      if (!seen.insert(code)) {
        result.add(IssueType::DuplicateCode, fmt::format("Código duplicado: '{}'.", code), label,
                   row_number);
      }
      if (!parent.empty()) parents.push_back({code, row_number, parent});
    } else if (!title.empty() || !parent.empty()) {
      result.add(IssueType::InvalidCode, fmt::format("Linha {}: código em falta.", row_number),
                 label, row_number);
    }
  }
  for (const auto& ref : parents) {
    if (ref.parent == implied_parent(ref.code) || all_codes.contains(ref.parent)) continue;
    result.add(IssueType::InvalidCode,
               fmt::format("Linha {}: parent '{}' do código '{}' não existe.", ref.row, ref.parent,
                           ref.code),
               label, ref.row);
  }
  return result;
}

ClassificationTree convert_custom(const LoadedWorkbook& workbook) {
  const NamedSheet* found = find_custom_sheet(workbook);
  if (!found) throw AppError(AppError::Kind::SheetNotFound, std::string(kCustomSheetLabel));
  const SheetData& sheet = found->data;
  const auto match = match_custom_header(sheet);
  if (!match.columns) throw AppError(AppError::Kind::ColumnNotFound, std::string(match.missing));
  const CustomColumns& cols = *match.columns;

  ClassificationTree tree;
  tree.reserve(sheet.row_count());
  tree.share_texts_of(sheet);
  for (size_t r = 1; r < sheet.row_count(); ++r) {
    const auto code = cell_of(sheet, r, cols.code);
    if (code.empty()) continue;
    tree.ensure_prefixes(code, '.');
    const auto parent = cell_of(sheet, r, cols.parent);
    const auto title = cell_of(sheet, r, cols.title);
    const auto description = cell_of(sheet, r, cols.description);
    {
      auto [node, existed] = tree.get_or_create(code);
      (void)existed;
      if (!title.empty()) tree.set_title(node, title);
      if (!description.empty()) tree.set_description(node, description);
    }
    // An explicit parent is followed only when its node exists by now; a parent cycle makes
    // a cyclic children relation, never a loop here.
    if (auto* parent_node = parent.empty() ? nullptr : tree.get(parent)) {
      tree.add_child(*parent_node, code);
    } else {
      tree.link_to_parent(code, '.');
    }
  }
  return tree;
}

}  // namespace kalvo
