#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/app_error.hpp"
#include "base/cpu_placement.hpp"
#include "base/log.hpp"
#include "base/memory_release.hpp"
#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "commands/result_json.hpp"
#include "commands/use_cases.hpp"
#include "engine/custom_converter.hpp"
#include "engine/secclass_converter.hpp"
#include "engine/wbs_converter.hpp"

namespace kalvo::commands {
namespace {

spdlog::logger& convert_log() { return log::target("kalvo_lib::commands::convert"); }

// Puts `tree` into the slot under the write lock (an empty tree as no tree). The tree it
// replaces is released only after the lock is: freeing ~17,000 nodes is not work to do while
// others wait, and a reader still walking it keeps it alive until done.
void store_tree(SharedAppState& state, TreeSnapshot AppState::*slot, ClassificationTree tree) {
  TreeSnapshot next;
  if (!tree.empty()) next = std::make_shared<const ClassificationTree>(std::move(tree));
  TreeSnapshot old;
  {
    auto guard = state.write();
    old = std::exchange((*guard).*slot, std::move(next));
  }
}

// Below this many rows in the workbook, a one-command process validates and converts side by
// side: the tree is then built while the validation runs, and thrown away when the input is
// invalid. Larger workbooks go one step after the other, so that the two steps' memory does
// not add up at the peak.
constexpr size_t kSideBySideRows = 200'000;

size_t row_total(const LoadedWorkbook& workbook) {
  size_t rows = 0;
  for (const auto& sheet : workbook.sheets) rows += sheet.data.row_count();
  return rows;
}

// The workbook of a load for one conversion, taken out of the state when nothing but the state
// and `workbook` holds it (no one takes a new hold without the lock); null otherwise. The
// conversion may then change it: store_workbook made it non-const.
std::shared_ptr<LoadedWorkbook> take_for_one_conversion(SharedAppState& state,
                                                        WorkbookSnapshot& workbook) {
  auto guard = state.write();
  if (!guard->workbook_for_one_conversion || guard->workbook != workbook ||
      workbook.use_count() != 2)
    return nullptr;
  guard->workbook.reset();
  guard->workbook_for_one_conversion = false;
  return std::const_pointer_cast<LoadedWorkbook>(std::exchange(workbook, nullptr));
}

// A conversion that can use up the workbook it converts takes `owned` too: the workbook
// itself when the caller gives it over, else null.
template <class Convert>
ClassificationTree run_convert(Convert& convert, const LoadedWorkbook& workbook,
                               LoadedWorkbook* owned) {
  if constexpr (std::is_invocable_v<Convert&, const LoadedWorkbook&, LoadedWorkbook*>)
    return convert(workbook, owned);
  else
    return convert(workbook);
}

// The steps every conversion shares. The workbook is taken once, as a snapshot that no load
// changes, and validated and converted with no lock held; the validation's transient memory
// goes back in between (or, in a one-command process with a small workbook, both run at
// once), and the write lock is taken only to store the tree, or no tree when the input is
// invalid. Returns the stored tree's node count, or nothing when the input was invalid.
template <class Validate, class Convert>
std::optional<size_t> validate_and_convert(SharedAppState& state, TreeSnapshot AppState::*slot,
                                           Validate&& validate, Convert&& convert) {
  WorkbookSnapshot workbook;
  bool give_back;
  {
    auto guard = state.read();
    if (!(*guard).workbook) throw CommandError(kNoWorkbookText);
    workbook = (*guard).workbook;
    give_back = (*guard).gives_memory_back;
  }
  const bool side_by_side = !give_back && row_total(*workbook) < kSideBySideRows;
  bool valid;
  ClassificationTree tree;
  if (side_by_side) {
    // A conversion's failure counts only for a valid input, as it does when it runs after.
    std::exception_ptr convert_failure;
    {
      PlacedThread converting([&] {
        try {
          tree = run_convert(convert, *workbook, nullptr);
        } catch (...) {
          convert_failure = std::current_exception();
        }
      });
      valid = validate(*workbook);
    }
    if (valid && convert_failure) std::rethrow_exception(convert_failure);
  } else {
    // In a one-command process, the read's threads left what they freed in heaps of their
    // own, which the steps on this thread never reuse: it goes back before they begin.
    if (!give_back) release_free_memory();
    valid = validate(*workbook);
    if (give_back) release_free_memory();
    if (valid) {
      if (auto owned = take_for_one_conversion(state, workbook))
        tree = run_convert(convert, *owned, owned.get());
      else
        tree = run_convert(convert, *workbook, nullptr);
    }
  }
  workbook.reset();
  if (!valid) {
    store_tree(state, slot, {});
    return std::nullopt;
  }
  const size_t nodes = tree.size();
  store_tree(state, slot, std::move(tree));
  return nodes;
}

Json convert_secclass_command(SharedAppState& state, const Json& args) {
  Args a("convert_secclass", args);
  return to_json(convert_secclass(state, decode_secclass_options(a, "options")));
}

Json convert_wbs_command(SharedAppState& state, const Json& args) {
  Args a("convert_wbs", args);
  const std::string sheet_name = a.text("sheetName");
  return to_json(convert_wbs(state, sheet_name, decode_wbs_options(a, "options")));
}

Json process_personalizado_excel_command(SharedAppState& state, const Json&) {
  return to_json(process_personalizado_excel(state));
}

}  // namespace

SecclassConvertResult convert_secclass(SharedAppState& state,
                                       const SecclassConvertOptions& options) {
  auto& log = convert_log();
  log.info("A converter {} folhas SECClasS V2", options.sheet_names.size());

  SecclassConvertResult result;
  const auto nodes = validate_and_convert(
      state, &AppState::secclass_tree,
      [&](const LoadedWorkbook& wb) {
        result.validation = validate_secclass(wb, options.sheet_names);
        return result.validation.is_valid;
      },
      [&](const LoadedWorkbook& wb, LoadedWorkbook* owned) {
        auto conversion = owned ? convert_secclass_sheets_releasing(*owned, options.sheet_names)
                                : convert_secclass_sheets(wb, options.sheet_names);
        for (const auto& sheet : conversion.sheets) {
          log.debug("Folha '{}': tabela {}, {} linhas", sheet.sheet, sheet.table_code, sheet.rows);
        }
        result.stats = conversion.stats;
        return std::move(conversion.tree);
      });
  if (!nodes) return result;
  result.node_count = *nodes;
  log.info("Convertidos {} nós SECClasS ({} tabelas, {} linhas)", result.node_count,
           result.stats.tables_processed, result.stats.rows_processed);
  return result;
}

WbsConvertResult convert_wbs(SharedAppState& state, const std::string& sheet_name,
                             const WbsConvertOptions& options) {
  auto& log = convert_log();
  log.info("A converter folha WBS '{}' (informativos={}, exemplos={})", sheet_name,
           options.include_informatives, options.include_examples);

  WbsConvertResult result;
  const auto nodes = validate_and_convert(
      state, &AppState::wbs_tree,
      [&](const LoadedWorkbook& wb) {
        auto checked = validate_wbs(wb, sheet_name);
        result.validation = std::move(checked.validation);
        result.bspt_detected = checked.bspt_detected;
        return result.validation.is_valid;
      },
      [&](const LoadedWorkbook& wb) {
        auto conversion = convert_wbs_sheet(wb, sheet_name, options);
        result.stats = conversion.stats;
        result.system_name = std::move(conversion.system_name);
        return std::move(conversion.tree);
      });
  if (!nodes) {
    log.info("Validação WBS falhou: {} problemas", result.validation.issues.size());
    return result;
  }
  result.node_count = *nodes;
  log.info("Convertidos {} nós WBS (G={}, A={}, info merged={}, exemplos={})", result.node_count,
           result.stats.groups, result.stats.articles, result.stats.informatives_created,
           result.stats.examples_created);
  return result;
}

CustomConvertResult process_personalizado_excel(SharedAppState& state) {
  auto& log = convert_log();
  log.info("A processar Excel personalizado");

  CustomConvertResult result;
  const auto nodes = validate_and_convert(
      state, &AppState::custom_tree,
      [&](const LoadedWorkbook& wb) {
        result.validation = validate_custom(wb);
        return result.validation.is_valid;
      },
      [](const LoadedWorkbook& wb) { return convert_custom(wb); });
  if (!nodes) {
    log.info("Validação Personalizado falhou: {} problemas", result.validation.issues.size());
    return result;
  }
  result.node_count = *nodes;
  log.info("Convertidos {} nós de classificação Personalizada", result.node_count);
  return result;
}

ConversionOutcome convert(SharedAppState& state, const ConversionRequest& request) {
  auto outcome = [](auto result) {
    return ConversionOutcome{result.node_count, std::move(result.validation)};
  };
  switch (request.kind) {
    case ClassificationKind::SecClass:
      return outcome(convert_secclass(state, {request.sheets}));
    case ClassificationKind::Wbs:
      return outcome(convert_wbs(state,
                                 request.sheets.empty() ? std::string() : request.sheets.front(),
                                 request.wbs_options));
    case ClassificationKind::Custom:
      break;
  }
  return outcome(process_personalizado_excel(state));
}

void register_convert_commands(Registry& registry) {
  registry.add("convert_secclass", Execution::Async, convert_secclass_command);
  registry.add("convert_wbs", Execution::Async, convert_wbs_command);
  registry.add("process_personalizado_excel", Execution::Async,
               process_personalizado_excel_command);
}

}  // namespace kalvo::commands
