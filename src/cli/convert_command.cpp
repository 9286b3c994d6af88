#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "base/atomic_file.hpp"
#include "base/memory_release.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"
#include "commands/excel_load.hpp"
#include "commands/export_type.hpp"
#include "commands/metadata_json.hpp"
#include "engine/custom_converter.hpp"
#include "engine/secclass_converter.hpp"
#include "engine/sheet_summary.hpp"

namespace kalvo::cli {
namespace {

using commands::Json;

using Kind = commands::ExportType;

struct ConvertOptions {
  Kind kind = Kind::SecClass;
  std::string input;
  std::string output;
  std::vector<std::string> sheets;  // SECClasS: the tables; WBS: at most one
  bool informatives = true;
  bool examples = true;
  // Metadata fields given on the command line; the others keep the kind's default.
  CLI::Option* name_opt = nullptr;
  CLI::Option* version_opt = nullptr;
  CLI::Option* date_opt = nullptr;
  CLI::Option* description_opt = nullptr;
  CLI::Option* source_opt = nullptr;
  std::string name, version, date, description, source;
};

constexpr int kOk = 0, kInvalid = 1, kError = 2;

int fail(const std::string& message) {
  std::cerr << message << '\n';
  return kError;
}

// YEAR-MONTH-DAY, the year possibly negative; no calendar check, as the writer makes none.
bool parse_date(const std::string& text, EditionDate& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto r = std::from_chars(p, end, out.year);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return false;
  r = std::from_chars(r.ptr + 1, end, out.month);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return false;
  r = std::from_chars(r.ptr + 1, end, out.day);
  return r.ec == std::errc() && r.ptr == end;
}

// The sheets to convert when none were named: SECClasS V2 tables in tab order, or the first
// WBS-compatible sheet that is a bSPT sheet, else the first WBS-compatible one.
std::vector<std::string> default_sheets(Kind kind, const Json& summaries, commands::Dispatcher& d) {
  std::vector<std::string> out;
  if (kind == Kind::SecClass) {
    for (const auto& s : summaries) {
      if (s.value("is_secclass_v2", false)) out.push_back(s.value("name", ""));
    }
    return out;
  }
  std::string first_compatible;
  for (const auto& s : summaries) {
    if (!s.value("is_wbs_compatible", false)) continue;
    const std::string name = s.value("name", "");
    if (first_compatible.empty()) first_compatible = name;
    auto info = d.invoke_and_wait("get_wbs_sheet_info", Json{{"sheetName", name}});
    if (info.ok && info.value.value("is_bspt", false)) return {name};
  }
  if (!first_compatible.empty()) out.push_back(first_compatible);
  return out;
}

// The sheets the conversion can use, the only ones read: those named; else for SECClasS the
// SECClasS V2 tables (told by their first two rows), for WBS every sheet that may be a WBS
// sheet, for a custom workbook the sheets the custom converter looks for.
SheetFilter sheets_needed(const ConvertOptions& o) {
  SheetFilter filter;
  if (!o.sheets.empty()) {
    filter.by_name = [names = o.sheets](std::string_view name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    return filter;
  }
  switch (o.kind) {
    case Kind::SecClass:
      filter.head_rows = 2;
      filter.by_head = [](const SheetData& head) {
        return summarize_sheet("", head).is_secclass_v2;
      };
      break;
    case Kind::Wbs:
      filter.by_name = [](std::string_view name) {
        return summarize_sheet(name, SheetData()).is_wbs_compatible;
      };
      break;
    case Kind::Custom:
      filter.by_name = is_custom_sheet_name;
      break;
  }
  return filter;
}

void print_issues(const Json& issues) {
  for (const auto& issue : issues) {
    std::string line = issue.value("sheet", "");
    if (issue.contains("row") && !issue["row"].is_null()) {
      line += ':' + std::to_string(issue["row"].get<uint64_t>());
    }
    line += ": " + issue.value("message", "");
    std::cerr << line << '\n';
  }
}

int convert(app::Backend& backend, const ConvertOptions& o, const EditionDate& date) {
  auto& d = *backend.dispatcher;
  (*backend.state->write()).gives_memory_back = false;  // the heap is kept for this one command
  auto loaded = commands::load_excel_sheets(*backend.state, o.input, sheets_needed(o));
  if (!loaded.ok) return fail(loaded.error);

  std::vector<std::string> sheets = o.sheets;
  if (sheets.empty() && o.kind != Kind::Custom) {
    sheets = default_sheets(o.kind, loaded.value, d);
    if (sheets.empty()) {
      return fail(o.kind == Kind::SecClass ? "no SECClasS V2 table in " + o.input
                                           : "no WBS sheet in " + o.input);
    }
  }

  if (o.kind == Kind::SecClass) {
    // Nothing after the conversion reads the workbook: the cells it does not read go now,
    // before the tree is built beside them.
    auto guard = backend.state->write();
    if ((*guard).workbook) drop_unread_secclass_cells(*(*guard).workbook, sheets);
  }

  const commands::ExportKind& kind = commands::export_kind(o.kind);
  Json convert_args = Json::object();
  if (o.kind == Kind::SecClass) {
    convert_args = {{"options", {{"sheet_names", sheets}}}};
  } else if (o.kind == Kind::Wbs) {
    convert_args = {
        {"sheetName", sheets.front()},
        {"options", {{"include_informatives", o.informatives}, {"include_examples", o.examples}}}};
  }
  const commands::Outcome converted =
      d.invoke_and_wait(std::string(kind.converter), std::move(convert_args));
  if (!converted.ok) return fail(converted.error);
  const Json& validation = converted.value["validation"];
  if (!validation.value("is_valid", false)) {
    print_issues(validation["issues"]);
    return kInvalid;
  }

  Json metadata = nullptr;
  if (o.name_opt->count() + o.version_opt->count() + o.date_opt->count() +
          o.description_opt->count() + o.source_opt->count() >
      0) {
    SystemMetadata m;
    {
      auto guard = backend.state->read();
      m = (*guard).*kind.default_metadata;
    }
    if (o.name_opt->count() > 0) m.name = o.name;
    if (o.version_opt->count() > 0) m.edition_version = o.version;
    if (o.date_opt->count() > 0) m.edition_date = date;
    if (o.description_opt->count() > 0) m.description = o.description;
    if (o.source_opt->count() > 0) m.source = o.source;
    metadata = commands::to_json(m);
  }

  Json args = {{"exportType", std::string(kind.name)}, {"metadata", metadata}};
  // "-": the export command writes to this process's standard output itself, through no
  // temporary file; a reader that goes away is a failed write (exit 2), not SIGPIPE.
  args["path"] = o.output == "-" ? std::string(standard_output_path()) : o.output;
  auto exported = d.invoke_and_wait("export_xml", std::move(args));
  if (!exported.ok) return fail(exported.error);
  return kOk;
}

int run_convert(const ConvertOptions& o) {
  EditionDate date{};
  if (o.date_opt->count() > 0 && !parse_date(o.date, date)) {
    return fail("invalid --edition-date '" + o.date + "': expected YEAR-MONTH-DAY");
  }
  remove_temp_files_on_stop_signals();
  auto backend = app::start_backend();
  end_process(convert(backend, o, date));
}

void add_kind(CLI::App& convert, Kind kind, const char* name, const char* description,
              int& exit_code) {
  auto* sub = convert.add_subcommand(name, description);
  auto o = std::make_shared<ConvertOptions>();
  o->kind = kind;
  sub->add_option("INPUT", o->input, "Workbook to convert (.xlsx)")->required();
  sub->add_option("-o,--output", o->output,
                  "XML file to write (an existing file is replaced); - for standard output")
      ->required();
  if (kind == Kind::SecClass) {
    sub->add_option("-s,--sheet", o->sheets,
                    "Table sheet to convert, in this order (repeatable; default: every SECClasS "
                    "V2 table in tab order)");
  } else if (kind == Kind::Wbs) {
    sub->add_option("-s,--sheet", o->sheets,
                    "Sheet to convert (default: the first bSPT sheet, else the first "
                    "WBS-compatible one)")
        ->expected(1);
    sub->add_flag("--informatives,!--no-informatives", o->informatives,
                  "Add an informative item with each article's technical text (default: on)");
    sub->add_flag("--examples,!--no-examples", o->examples,
                  "Add an empty example item under each article (default: on)");
  }
  o->name_opt = sub->add_option("--name", o->name, "System name (default: the kind's default)");
  o->version_opt = sub->add_option("--edition-version", o->version, "Edition version");
  o->date_opt = sub->add_option("--edition-date", o->date,
                                "Edition date, YEAR-MONTH-DAY "
                                "(default: today)");
  o->description_opt = sub->add_option("--description", o->description, "System description");
  o->source_opt = sub->add_option("--source", o->source, "Source of the classification");
  sub->callback([&exit_code, o] {
    keep_heap_for_one_command();
    exit_code = run_convert(*o);
  });
}

}  // namespace

void add_convert_command(CLI::App& root, int& exit_code) {
  auto* convert =
      root.add_subcommand("convert", "Convert a workbook into Archicad classification XML");
  // The kind is checked here rather than by the parser, so that an unknown one is named.
  convert->require_subcommand(0, 1);
  convert->allow_extras();
  add_kind(*convert, Kind::SecClass, "secclass", "SECClasS V2 tables", exit_code);
  add_kind(*convert, Kind::Wbs, "wbs", "bSPT WBS articulado sheet", exit_code);
  add_kind(*convert, Kind::Custom, "custom", "Custom classification sheet (Classificacao)",
           exit_code);
  convert->callback([convert, &exit_code] {
    if (!convert->get_subcommands().empty()) return;
    const auto extras = convert->remaining();
    if (extras.empty()) {
      std::cerr << "convert: a kind is required: secclass, wbs or custom\n";
    } else {
      std::cerr << "convert: unknown kind '" << extras.front()
                << "': expected secclass, wbs or custom\n";
    }
    exit_code = kError;
  });
}

}  // namespace kalvo::cli
