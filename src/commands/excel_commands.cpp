#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "commands/args.hpp"
#include "commands/excel_load.hpp"
#include "commands/registry.hpp"
#include "commands/sheet_summary_json.hpp"
#include "engine/bspt_header.hpp"
#include "engine/sheet_summary.hpp"
#include "parsers/workbook.hpp"

namespace kalvo::commands {
namespace {

constexpr const char* kNoWorkbookText = "Nenhum ficheiro Excel carregado";
// Texts in one sheet preview, the header row's included: about 64 MB of JSON values at most.
constexpr uint64_t kMaxPreviewCells = uint64_t{1} << 20;

spdlog::logger& excel_log() { return log::target("kalvo_lib::commands::excel"); }

[[noreturn]] void sheet_not_found(std::string_view name) {
  throw CommandError(fmt::format("Folha '{}' não encontrada", name));
}

// The loaded workbook's sheet of that exact name; throws the command texts otherwise.
const SheetData& find_sheet(const AppState& state, std::string_view name) {
  if (!state.workbook) throw CommandError(kNoWorkbookText);
  const SheetData* sheet = state.workbook->find(name);
  if (!sheet) sheet_not_found(name);
  return *sheet;
}

// A row's stored cells only, so copying a row of a very wide, sparse sheet under the lock
// costs what is stored rather than the rectangle's width.
struct SparseRow {
  size_t index = 0;
  std::vector<std::pair<size_t, std::string>> cells;
};

SparseRow copy_row(const SheetData& sheet, size_t row) {
  SparseRow out{row, {}};
  sheet.for_each_stored_cell(
      row, [&](size_t col, std::string_view text) { out.cells.emplace_back(col, text); });
  return out;
}

Json dense_cells(const SparseRow& row, size_t width) {
  Json cells = Json::array();
  cells.get_ref<Json::array_t&>().reserve(width);
  size_t next = 0;
  for (const auto& [col, text] : row.cells) {
    for (; next < col; ++next) cells.push_back("");
    cells.push_back(text);
    next = col + 1;
  }
  for (; next < width; ++next) cells.push_back("");
  return cells;
}

// Reads the workbook (only the sheets `filter` keeps, when given), summarises its sheets and
// stores both.
Json load_into_state(SharedAppState& state, const std::string& path, const SheetFilter* filter) {
  auto& log = excel_log();
  log.info("A carregar ficheiro Excel: {}", path);

  // Reading and summarising need no state: other commands keep answering meanwhile.
  std::optional<LoadedWorkbook> workbook;
  auto read = [&](Executor& executor) {
    return filter ? read_workbook(path, *filter, executor) : read_workbook(path, executor);
  };
  if (Executor* shared = state.executor()) {
    workbook = read(*shared);
  } else {
    Executor own;
    workbook = read(own);
  }
  std::vector<SheetSummary> summaries;
  summaries.reserve(workbook->sheets.size());
  for (const auto& sheet : workbook->sheets) {
    summaries.push_back(summarize_sheet(sheet.name, sheet.data));
  }
  Json result = to_json(summaries);
  const size_t count = summaries.size();

  {
    auto guard = state.write();
    // Swapping leaves the previous workbook here, to be freed after the lock is released.
    std::swap(guard->workbook, workbook);
    std::swap(guard->sheet_summaries, summaries);
  }
  workbook.reset();
  summaries.clear();

  log.info("Ficheiro carregado com {} folhas", count);
  return result;
}

Json load_excel_file(SharedAppState& state, const Json& args) {
  Args a("load_excel_file", args);
  return load_into_state(state, a.text("path"), nullptr);
}

Json get_sheet_names(SharedAppState& state, const Json&) {
  std::vector<std::string> names;
  {
    auto guard = state.read();
    names.reserve(guard->sheet_summaries.size());
    for (const auto& s : guard->sheet_summaries) names.push_back(s.name);
  }
  return Json(std::move(names));
}

Json get_sheet_columns(SharedAppState& state, const Json& args) {
  Args a("get_sheet_columns", args);
  const std::string name = a.text("sheetName");
  std::optional<std::vector<std::string>> columns;
  {
    auto guard = state.read();
    for (const auto& s : guard->sheet_summaries) {
      if (s.name == name) {
        columns = s.columns;
        break;
      }
    }
  }
  if (!columns) sheet_not_found(name);
  return Json(std::move(*columns));
}

Json get_sheet_preview(SharedAppState& state, const Json& args) {
  Args a("get_sheet_preview", args);
  const std::string name = a.text("sheetName");
  const uint64_t max_rows = a.unsigned_integer("maxRows");

  size_t width = 0;
  size_t total_rows = 0;
  std::vector<std::string> columns;
  std::vector<SparseRow> rows;
  {
    auto guard = state.read();
    const SheetData& sheet = find_sheet(*guard, name);
    const size_t row_count = sheet.row_count();
    width = sheet.col_count();
    if (row_count >= 2) {
      columns = sheet.row(1);
    } else if (row_count == 1) {
      columns = sheet.row(0);
    }
    total_rows = row_count >= 2 ? row_count - 2 : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(max_rows, total_rows));
    // Every row of the answer spans the sheet's full width, so a sheet with one cell far out
    // (XFD1048576) makes each row 16,384 texts: the answer is refused before it is built.
    const uint64_t cells = (static_cast<uint64_t>(n) + 1) * width;
    if (cells > kMaxPreviewCells) {
      throw CommandError(fmt::format(
          "Pré-visualização demasiado grande: {} linhas de {} colunas passam de {} células; "
          "peça menos linhas",
          n, width, kMaxPreviewCells));
    }
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) rows.push_back(copy_row(sheet, i + 2));
  }

  Json out_rows = Json::array();
  out_rows.get_ref<Json::array_t&>().reserve(rows.size());
  for (const auto& row : rows) {
    Json r = Json::object();
    r["index"] = row.index;
    r["cells"] = dense_cells(row, width);
    out_rows.push_back(std::move(r));
  }
  Json j = Json::object();
  j["sheet_name"] = name;
  j["columns"] = std::move(columns);
  j["rows"] = std::move(out_rows);
  j["total_rows"] = total_rows;
  return j;
}

Json get_wbs_sheet_info(SharedAppState& state, const Json& args) {
  Args a("get_wbs_sheet_info", args);
  const std::string name = a.text("sheetName");

  size_t row_count = 0;
  std::optional<std::string> system_name;
  std::vector<std::string> columns;
  {
    auto guard = state.read();
    const SheetData& sheet = find_sheet(*guard, name);
    row_count = sheet.row_count();
    if (row_count >= 2) {
      // Blank cells before the name are skipped, as the WBS converter does.
      sheet.for_each_stored_cell(1, [&](size_t, std::string_view text) {
        if (system_name) return;
        auto trimmed = text::trim(text);
        if (!trimmed.empty()) system_name = std::string(trimmed);
      });
    }
    if (row_count >= 3) columns = sheet.row(2);
  }

  const bool is_bspt = row_count >= 3 && match_bspt_header(columns).has_value();
  Json j = Json::object();
  j["name"] = name;
  j["system_name"] = system_name ? Json(*system_name) : Json(nullptr);
  j["columns"] = std::move(columns);
  j["data_row_count"] = row_count >= 3 ? row_count - 3 : 0;
  j["is_bspt"] = is_bspt;
  return j;
}

Json get_wbs_sheet_columns(SharedAppState& state, const Json& args) {
  Args a("get_wbs_sheet_columns", args);
  const std::string name = a.text("sheetName");
  std::vector<std::string> columns;
  {
    auto guard = state.read();
    const SheetData& sheet = find_sheet(*guard, name);
    if (sheet.row_count() >= 3) columns = sheet.row(2);
  }
  return Json(std::move(columns));
}

}  // namespace

Outcome load_excel_sheets(SharedAppState& state, const std::string& path,
                          const SheetFilter& filter) {
  return run_handler([&] { return load_into_state(state, path, &filter); });
}

void register_excel_commands(Registry& registry) {
  registry.add("load_excel_file", Execution::Async, load_excel_file);
  registry.add("get_sheet_names", Execution::Async, get_sheet_names);
  registry.add("get_sheet_columns", Execution::Async, get_sheet_columns);
  registry.add("get_sheet_preview", Execution::Async, get_sheet_preview);
  registry.add("get_wbs_sheet_info", Execution::Async, get_wbs_sheet_info);
  registry.add("get_wbs_sheet_columns", Execution::Async, get_wbs_sheet_columns);
}

}  // namespace kalvo::commands
