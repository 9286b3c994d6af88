#include "engine/secclass_converter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/app_error.hpp"
#include "base/unicode.hpp"
#include "engine/headers.hpp"
#include "engine/view_set.hpp"

namespace kalvo {
namespace {

bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Table code: two ASCII letters in row 1's first cell, else the sheet name's part before its
// first "-" when that is two bytes, else the sheet name's first two characters.
std::string table_code_of(const SheetData& sheet, std::string_view sheet_name) {
  const auto first = text::trim(sheet.cell(0, 0));
  if (first.size() == 2 && is_ascii_letter(first[0]) && is_ascii_letter(first[1]))
    return std::string(first);
  const auto dash = sheet_name.find('-');
  const auto before_dash = sheet_name.substr(0, dash);
  if (before_dash.size() == 2) return std::string(before_dash);
  size_t pos = 0;
  for (int i = 0; i < 2 && pos < sheet_name.size(); ++i) text::next_code_point(sheet_name, pos);
  return std::string(sheet_name.substr(0, pos));
}

struct TableHeading {
  std::string title;
  std::string description;
};

// Row 1's second cell "Title - description", else the sheet name after its first "-".
TableHeading table_heading_of(const SheetData& sheet, std::string_view sheet_name) {
  const auto second = text::trim(sheet.cell(0, 1));
  if (!second.empty()) {
    const auto split = second.find(" - ");
    if (split == std::string_view::npos) return {std::string(second), {}};
    return {std::string(text::trim(second.substr(0, split))),
            std::string(text::trim(second.substr(split + 3)))};
  }
  const auto dash = sheet_name.find('-');
  if (dash == std::string_view::npos) return {std::string(sheet_name), {}};
  return {std::string(text::trim(sheet_name.substr(dash + 1))), {}};
}

std::string missing_header_detail(std::string_view sheet_name) {
  return fmt::format("Cabeçalho SECClasS V2 (Código/Título/Nível) em falta na folha '{}'",
                     sheet_name);
}

}  // namespace

bool is_secclass_header_word(std::string_view code) {
  static constexpr std::array<std::string_view, 5> kWords = {"código", "codigo", "code", "id",
                                                             "nan"};
  // Only letters of the same UTF-8 length lower-case into these words, so a code of another
  // length cannot match; this spares lower-casing every item code.
  if (code.size() < 2 || code.size() > 7) return false;
  const std::string lower = text::to_lower(code);
  for (auto w : kWords)
    if (lower == w) return true;
  return false;
}

bool is_valid_secclass_code(std::string_view code) noexcept {
  if (code.empty()) return false;
  for (char c : code) {
    if (!(is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

ValidationResult validate_secclass(const LoadedWorkbook& workbook,
                                   const std::vector<std::string>& sheet_names) {
  ValidationResult result;
  // Views into the workbook's cells: the caller holds the workbook for the whole run.
  ViewSet seen;
  size_t rows = 0;
  for (const auto& name : sheet_names) {
    if (const SheetData* sheet = workbook.find(name)) rows += sheet->row_count();
  }
  seen.reserve(rows);

  for (const auto& name : sheet_names) {
    const SheetData* sheet = workbook.find(name);
    if (!sheet) {
      result.add(IssueType::ReadError, fmt::format("Folha '{}' não encontrada", name), name);
      continue;
    }
    if (sheet->row_count() <= 2) {
      result.add(IssueType::EmptySheet, fmt::format("Folha '{}' vazia ou sem dados", name), name);
      continue;
    }
    const auto header = find_secclass_v2_header(sheet->row(1));
    if (!header) {
      result.add(IssueType::MissingColumn,
                 fmt::format("Cabeçalho SECClasS V2 não detectado em '{}'. Esperado: Código, "
                             "Título, Nível na linha 2.",
                             name),
                 name, 2);
      continue;
    }
    for (size_t r = 2; r < sheet->row_count(); ++r) {
      const auto code = text::trim(sheet->cell(r, header->code));
      if (code.empty() || is_secclass_header_word(code)) continue;
      const uint64_t row_number = r + 1;
      if (!is_valid_secclass_code(code)) {
        result.add(IssueType::InvalidCode, fmt::format("Código SECClasS inválido: '{}'", code),
                   name, row_number);
      }
      if (!seen.insert(code)) {
        result.add(IssueType::DuplicateCode, fmt::format("Código duplicado: '{}'", code), name,
                   row_number);
      }
      if (text::trim(sheet->cell(r, header->title)).empty()) {
        result.add(IssueType::MissingTitle, fmt::format("Título em falta para código '{}'", code),
                   name, row_number);
      }
    }
  }
  return result;
}

namespace {

// The sheet that find() gives the conversion: the first of that name.
SheetData* first_sheet_named(LoadedWorkbook& workbook, std::string_view name) {
  auto it = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                         [&](const NamedSheet& s) { return s.name == name; });
  return it == workbook.sheets.end() ? nullptr : &it->data;
}

// Rows read between two releases of a sheet's cells: a few hundred KiB of them.
constexpr size_t kReleaseRows = size_t{1} << 16;

// `releasing`: the workbook's own, whose sheets give back their cells as they are read.
SecclassConversion convert_sheets(const LoadedWorkbook& workbook,
                                  const std::vector<std::string>& sheet_names,
                                  LoadedWorkbook* releasing) {
  SecclassConversion out;
  size_t expected_nodes = 0;
  for (const auto& name : sheet_names) {
    if (const SheetData* sheet = workbook.find(name)) expected_nodes += sheet->row_count();
  }
  out.tree.reserve(expected_nodes);

  for (const auto& name : sheet_names) {
    const SheetData* sheet = workbook.find(name);
    if (!sheet) throw AppError(AppError::Kind::SheetNotFound, name);
    if (sheet->row_count() <= 2) continue;
    out.tree.share_texts_of(*sheet);

    SecclassSheetReport report{name, table_code_of(*sheet, name), 0};
    auto heading = table_heading_of(*sheet, name);
    {
      auto [table, existed] = out.tree.get_or_create(report.table_code);
      (void)existed;
      // With two sheets of one table code, the first title and first description stay.
      if (!table.has_title()) out.tree.set_title(table, heading.title);
      if (table.description().empty() && !heading.description.empty())
        out.tree.set_description(table, heading.description);
    }

    const auto header = find_secclass_v2_header(sheet->row(1));
    if (!header) throw AppError(AppError::Kind::ColumnNotFound, missing_header_detail(name));

    // A name listed twice reads the same sheet twice: its cells stay.
    SheetData* release = nullptr;
    if (releasing && std::count(sheet_names.begin(), sheet_names.end(), name) == 1)
      release = first_sheet_named(*releasing, name);
    for (size_t r = 2; r < sheet->row_count(); ++r) {
      if (release && r % kReleaseRows == 0) release->release_rows_before(r);
      const auto code = text::trim(sheet->cell(r, header->code));
      if (code.empty() || is_secclass_header_word(code)) continue;
      const auto title = text::trim(sheet->cell(r, header->title));
      size_t created = 0;
      // A code with an empty segment has no node of its own.
      ClassificationNode* node = out.tree.add_code(code, '_', created);
      out.stats.intermediate_nodes_created += static_cast<uint32_t>(created);
      if (node && !title.empty()) out.tree.set_title(*node, title);
      ++out.stats.rows_processed;
      ++report.rows;
    }
    if (release) release->release_rows_before(sheet->row_count());
    ++out.stats.tables_processed;
    out.sheets.push_back(std::move(report));
  }
  return out;
}

}  // namespace

SecclassConversion convert_secclass_sheets(const LoadedWorkbook& workbook,
                                           const std::vector<std::string>& sheet_names) {
  return convert_sheets(workbook, sheet_names, nullptr);
}

SecclassConversion convert_secclass_sheets_releasing(LoadedWorkbook& workbook,
                                                     const std::vector<std::string>& sheet_names) {
  return convert_sheets(workbook, sheet_names, &workbook);
}

std::optional<std::vector<size_t>> secclass_columns_read(const SheetData& first_rows) {
  if (first_rows.row_count() < 2) return std::nullopt;
  const auto header = find_secclass_v2_header(first_rows.row(1));
  if (!header) return std::nullopt;
  std::vector<size_t> keep = {header->code, header->title};
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  return keep;
}

void drop_unread_secclass_cells(LoadedWorkbook& workbook,
                                const std::vector<std::string>& sheet_names) {
  for (const auto& name : sheet_names) {
    SheetData* sheet = first_sheet_named(workbook, name);
    if (!sheet || sheet->row_count() <= kSecclassHeadRows) continue;
    if (const auto keep = secclass_columns_read(*sheet))
      sheet->keep_columns(kSecclassHeadRows, *keep);
  }
}

}  // namespace kalvo
