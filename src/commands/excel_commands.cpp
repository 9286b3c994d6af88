#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/executor.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "commands/args.hpp"
#include "commands/progress_ticker.hpp"
#include "commands/registry.hpp"
#include "commands/sheet_summary_json.hpp"
#include "commands/use_cases.hpp"
#include "engine/secclass_converter.hpp"
#include "engine/sheet_summary.hpp"
#include "engine/workbook_description.hpp"
#include "parsers/file_diagnosis.hpp"
#include "parsers/workbook.hpp"

namespace kalvo::commands {
namespace {

// Texts in one sheet preview, the header row's included: about 64 MB of JSON values at most.
constexpr uint64_t kMaxPreviewCells = uint64_t{1} << 20;

spdlog::logger& excel_log() { return log::target("kalvo_lib::commands::excel"); }

[[noreturn]] void sheet_not_found(std::string_view name) {
  throw CommandError(fmt::format("Folha '{}' não encontrada", name));
}

// The workbook's sheet of that exact name; throws the command text otherwise.
const SheetData& find_sheet(const LoadedWorkbook& workbook, std::string_view name) {
  const SheetData* sheet = workbook.find(name);
  if (!sheet) sheet_not_found(name);
  return *sheet;
}

// A row of the sheet's full width: the stored cells, and empty texts between and after them.
Json dense_cells(const SheetData& sheet, size_t row) {
  const size_t width = sheet.col_count();
  Json cells = Json::array();
  cells.get_ref<Json::array_t&>().reserve(width);
  size_t next = 0;
  sheet.for_each_stored_cell(row, [&](size_t col, std::string_view text) {
    for (; next < col; ++next) cells.push_back("");
    cells.push_back(std::string(text));
    next = col + 1;
  });
  for (; next < width; ++next) cells.push_back("");
  return cells;
}

struct ReadWorkbook {
  LoadedWorkbook workbook;
  std::vector<SheetSummary> summaries;
};

// Reads the workbook (only the sheets `filter` keeps, when given) and summarises its sheets;
// `progress` hears how far the read has come. Neither needs the state: other commands keep
// answering meanwhile.
ReadWorkbook read_and_summarize(SharedAppState& state, const std::string& path,
                                const SheetFilter* filter,
                                const std::function<void(double)>& progress = {}) {
  excel_log().info("A carregar ficheiro Excel: {}", path);
  auto read = [&](Executor& executor) {
    if (filter) return read_workbook(path, *filter, executor);
    if (!progress) return read_workbook(path, executor);
    ReadProgress counted;
    LoadedWorkbook workbook;
    {
      ProgressTicker ticker(counted, progress);
      workbook = read_workbook(path, executor, &counted);
    }
    return workbook;
  };
  ReadWorkbook out;
  if (Executor* shared = state.executor()) {
    out.workbook = read(*shared);
  } else {
    Executor own;
    out.workbook = read(own);
  }
  out.summaries.reserve(out.workbook.sheets.size());
  for (const auto& sheet : out.workbook.sheets) {
    out.summaries.push_back(summarize_sheet(sheet.name, sheet.data));
  }
  return out;
}

// Stores the workbook as the new snapshot, with its summaries, under the write lock. The
// workbook is not made const: a conversion that takes it over as its sole owner
// (AppState::workbook_for_one_conversion) may change it.
void store_workbook(SharedAppState& state, ReadWorkbook read, bool for_one_conversion = false) {
  const size_t count = read.summaries.size();
  WorkbookSnapshot next = std::make_shared<LoadedWorkbook>(std::move(read.workbook));
  {
    auto guard = state.write();
    guard->workbook_for_one_conversion = for_one_conversion;
    // Swapping leaves the previous workbook here, to be freed after the lock is released (or
    // by the last conversion still working on it).
    std::swap(guard->workbook, next);
    std::swap(guard->sheet_summaries, read.summaries);
  }
  next.reset();
  read.summaries.clear();
  excel_log().info("Ficheiro carregado com {} folhas", count);
}

Json load_excel_file(SharedAppState& state, const Json& args, const CallContext& context) {
  Args a("load_excel_file", args);
  return to_json(load_workbook(state, a.text("path"), context.progress));
}

// What a file is, for a page whose load failed. Needs no state and changes none; the load's
// own answers are not changed by it.
Json diagnose_file(SharedAppState&, const Json& args) {
  Args a("diagnose_file", args);
  const xlsx::FileDiagnosis d = xlsx::diagnose_file(a.text("path"));
  Json j = Json::object();
  j["kind"] = std::string(xlsx::file_kind_name(d.kind));
  j["detail"] = d.detail;
  return j;
}

Json describe_workbook_command(SharedAppState& state, const Json&) {
  return to_json(describe_loaded_workbook(state));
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

  const WorkbookSnapshot workbook = loaded_workbook(state);
  const SheetData& sheet = find_sheet(*workbook, name);
  const size_t row_count = sheet.row_count();
  const size_t width = sheet.col_count();
  std::vector<std::string> columns;
  if (row_count >= 2) {
    columns = sheet.row(1);
  } else if (row_count == 1) {
    columns = sheet.row(0);
  }
  const size_t total_rows = row_count >= 2 ? row_count - 2 : 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(max_rows, total_rows));
  // Every row of the answer spans the sheet's full width, so a sheet with one cell far out
  // (XFD1048576) makes each row 16,384 texts: the answer is refused before it is built.
  const uint64_t cells = (static_cast<uint64_t>(n) + 1) * width;
  if (cells > kMaxPreviewCells) {
    throw CommandError(
        fmt::format("Pré-visualização demasiado grande: {} linhas de {} colunas passam de {} "
                    "células; peça menos linhas",
                    n, width, kMaxPreviewCells));
  }

  Json out_rows = Json::array();
  out_rows.get_ref<Json::array_t&>().reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Json r = Json::object();
    r["index"] = i + 2;
    r["cells"] = dense_cells(sheet, i + 2);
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

  const WorkbookSnapshot workbook = loaded_workbook(state);
  const SheetData& sheet = find_sheet(*workbook, name);
  const size_t row_count = sheet.row_count();
  std::optional<std::string> system_name;
  if (row_count >= 2) {
    // Blank cells before the name are skipped, as the WBS converter does.
    sheet.for_each_stored_cell(1, [&](size_t, std::string_view text) {
      if (system_name) return;
      auto trimmed = text::trim(text);
      if (!trimmed.empty()) system_name = std::string(trimmed);
    });
  }
  Json j = Json::object();
  j["name"] = name;
  j["system_name"] = system_name ? Json(*system_name) : Json(nullptr);
  j["columns"] = row_count >= 3 ? sheet.row(2) : std::vector<std::string>();
  j["data_row_count"] = row_count >= 3 ? row_count - 3 : 0;
  j["is_bspt"] = is_bspt_sheet(sheet);
  return j;
}

Json get_wbs_sheet_columns(SharedAppState& state, const Json& args) {
  Args a("get_wbs_sheet_columns", args);
  const std::string name = a.text("sheetName");
  const WorkbookSnapshot workbook = loaded_workbook(state);
  const SheetData& sheet = find_sheet(*workbook, name);
  return Json(sheet.row_count() >= 3 ? sheet.row(2) : std::vector<std::string>());
}

}  // namespace

WorkbookSnapshot loaded_workbook(SharedAppState& state) {
  auto guard = state.read();
  if (!guard->workbook) throw CommandError(kNoWorkbookText);
  return guard->workbook;
}

std::vector<SheetSummary> load_workbook(SharedAppState& state, const std::string& path,
                                        const std::function<void(double)>& progress) {
  ReadWorkbook read = read_and_summarize(state, path, nullptr, progress);
  std::vector<SheetSummary> summaries = read.summaries;
  store_workbook(state, std::move(read));
  if (progress) progress(1.0);
  return summaries;
}

WorkbookDescription describe_loaded_workbook(SharedAppState& state) {
  return describe_workbook(*loaded_workbook(state));
}

std::vector<std::string> load_for_conversion(SharedAppState& state, ClassificationKind kind,
                                             const std::string& path,
                                             const std::vector<std::string>& named_sheets) {
  // The heap is kept for this one command.
  (*state.write()).gives_memory_back = false;
  SheetFilter filter;
  if (named_sheets.empty()) {
    filter = sheets_describing(kind);
  } else {
    filter.by_name = [&named_sheets](std::string_view name) {
      return std::find(named_sheets.begin(), named_sheets.end(), name) != named_sheets.end();
    };
  }
  // Nothing after the conversion reads the workbook: the cells it does not read need not be
  // kept even while the workbook is read.
  if (kind == ClassificationKind::SecClass)
    filter.columns = {kSecclassHeadRows, secclass_columns_read};
  ReadWorkbook read = read_and_summarize(state, path, &filter);
  std::vector<std::string> sheets = named_sheets;
  if (sheets.empty()) sheets = plan_conversion(kind, describe_workbook(read.workbook));
  // Those the read kept for a sheet it could not choose for go now, before the tree is built
  // beside them.
  if (kind == ClassificationKind::SecClass) drop_unread_secclass_cells(read.workbook, sheets);
  store_workbook(state, std::move(read), true);
  return sheets;
}

void register_excel_commands(Registry& registry) {
  registry.add_with_context("load_excel_file", Execution::Async, load_excel_file,
                            {{"path", PathRole::Read}});
  registry.add("describe_workbook", Execution::Async, describe_workbook_command);
  registry.add("diagnose_file", Execution::Async, diagnose_file, {{"path", PathRole::Read}});
  registry.add("get_sheet_names", Execution::Async, get_sheet_names);
  registry.add("get_sheet_columns", Execution::Async, get_sheet_columns);
  registry.add("get_sheet_preview", Execution::Async, get_sheet_preview);
  registry.add("get_wbs_sheet_info", Execution::Async, get_wbs_sheet_info);
  registry.add("get_wbs_sheet_columns", Execution::Async, get_wbs_sheet_columns);
}

}  // namespace kalvo::commands
