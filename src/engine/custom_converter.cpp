#include "engine/custom_converter.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "base/app_error.hpp"
#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "engine/system_sheet.hpp"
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

// A cell as written, white space included (an explicit tree keeps its texts exactly); a cell
// of white space alone counts as empty.
std::string_view exact_cell_of(const SheetData& sheet, size_t row, std::optional<size_t> col) {
  if (!col) return {};
  const std::string_view cell = sheet.cell(row, *col);
  return text::trim(cell).empty() ? std::string_view{} : cell;
}

// How the cells of one workbook are read: trimmed, or as written in an explicit tree.
struct CellReader {
  const SheetData& sheet;
  bool exact;
  std::string_view operator()(size_t row, std::optional<size_t> col) const {
    return exact ? exact_cell_of(sheet, row, col) : cell_of(sheet, row, col);
  }
};

std::string_view implied_parent(std::string_view code) {
  const auto dot = code.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : code.substr(0, dot);
}

// Every row's node first, so that a parent given by a later row is found; then each row is
// attached where it says, in row order.
void convert_explicit(const SheetData& sheet, const CustomColumns& cols, ClassificationTree& tree) {
  tree.set_explicit_order();
  for (size_t r = 1; r < sheet.row_count(); ++r) {
    const auto code = exact_cell_of(sheet, r, cols.code);
    if (code.empty()) continue;
    auto [node, existed] = tree.get_or_create(code);
    if (existed) continue;  // a duplicate, refused by the validation
    tree.set_title(node, sheet.cell(r, cols.title));
    if (cols.description) tree.set_description(node, sheet.cell(r, *cols.description));
    if (const auto availability = parse_availability(cell_of(sheet, r, cols.availability)))
      tree.set_availability(node, *availability);
  }
  for (size_t r = 1; r < sheet.row_count(); ++r) {
    const auto code = exact_cell_of(sheet, r, cols.code);
    if (code.empty()) continue;
    const auto parent = exact_cell_of(sheet, r, cols.parent);
    if (parent.empty()) {
      tree.add_root(*tree.get(code));
    } else if (auto* parent_node = tree.get(parent)) {
      tree.add_child(*parent_node, code);
    }
  }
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
  columns.availability = find_column(header, {"disponibilidade", "availability"});
  return {columns, {}};
}

std::optional<Availability> parse_availability(std::string_view cell) {
  if (cell.empty()) return Availability::Unset;
  if (ascii_equal_ignoring_case(cell, "ModelElement")) return Availability::ModelElement;
  if (ascii_equal_ignoring_case(cell, "Zone")) return Availability::Zone;
  if (ascii_equal_ignoring_case(cell, "None")) return Availability::None;
  return std::nullopt;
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
  const bool explicit_tree = read_system_sheet(workbook).explicit_tree;
  const CellReader cell{sheet, explicit_tree};

  // Views into the workbook's cells: the caller holds the workbook for the whole run.
  ViewSet all_codes;
  for (size_t r = 1; r < sheet.row_count(); ++r) {
    const auto code = cell(r, cols.code);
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
    const auto code = cell(r, cols.code);
    const auto title = cell(r, cols.title);
    const auto parent = cell(r, cols.parent);
    if (!code.empty()) {
      if (title.empty() && !explicit_tree) {
        result.add(IssueType::MissingTitle,
                   fmt::format("Linha {}: título em falta para o código '{}'.", row_number, code),
                   label, row_number);
      }
      if (!seen.insert(code)) {
        result.add(IssueType::DuplicateCode, fmt::format("Código duplicado: '{}'.", code), label,
                   row_number);
      }
      if (const auto availability = cell_of(sheet, r, cols.availability);
          !parse_availability(availability)) {
        result.add(IssueType::InvalidCode,
                   fmt::format("Linha {}: disponibilidade '{}' inválida (use ModelElement, Zone "
                               "ou None).",
                               row_number, availability),
                   label, row_number);
      }
      if (!parent.empty()) parents.push_back({code, row_number, parent});
    } else if (!title.empty() || !parent.empty()) {
      result.add(IssueType::InvalidCode, fmt::format("Linha {}: código em falta.", row_number),
                 label, row_number);
    }
  }
  for (const auto& ref : parents) {
    if (all_codes.contains(ref.parent)) continue;
    if (!explicit_tree && ref.parent == implied_parent(ref.code)) continue;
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
  if (read_system_sheet(workbook).explicit_tree) {
    convert_explicit(sheet, cols, tree);
    return tree;
  }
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
      if (const auto availability = parse_availability(cell_of(sheet, r, cols.availability)))
        tree.set_availability(node, *availability);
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
