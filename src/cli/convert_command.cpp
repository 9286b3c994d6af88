#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "base/atomic_file.hpp"
#include "base/memory_release.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"
#include "commands/use_cases.hpp"

namespace kalvo::cli {
namespace {

using Kind = ClassificationKind;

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
  // Custom: the workbook's system sheet gives the metadata the options leave unset.
  bool workbook_metadata = true;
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

void print_issues(const std::vector<ValidationIssue>& issues) {
  for (const auto& issue : issues) {
    std::string line = issue.sheet;
    if (issue.row) line += ':' + std::to_string(*issue.row);
    line += ": " + issue.message;
    std::cerr << line << '\n';
  }
}

commands::MetadataChanges metadata_changes(SharedAppState& state, const ConvertOptions& o,
                                           const EditionDate& date) {
  commands::MetadataChanges changes;
  if (o.kind == Kind::Custom && o.workbook_metadata) {
    if (const auto system = commands::describe_loaded_workbook(state).custom_system) {
      changes.name = system->name;
      changes.edition_version = system->edition_version;
      changes.edition_date = system->edition_date;
      changes.description = system->description;
      changes.source = system->source;
    }
  }
  if (o.name_opt->count() > 0) changes.name = o.name;
  if (o.version_opt->count() > 0) changes.edition_version = o.version;
  if (o.date_opt->count() > 0) changes.edition_date = date;
  if (o.description_opt->count() > 0) changes.description = o.description;
  if (o.source_opt->count() > 0) changes.source = o.source;
  return changes;
}

int convert(SharedAppState& state, const ConvertOptions& o, const EditionDate& date) {
  try {
    const auto sheets = commands::load_for_conversion(state, o.kind, o.input, o.sheets);
    if (sheets.empty() && o.kind != Kind::Custom) {
      return fail(o.kind == Kind::SecClass ? "no SECClasS V2 table in " + o.input
                                           : "no WBS sheet in " + o.input);
    }
    const auto converted =
        commands::convert(state, {o.kind, sheets, WbsConvertOptions{o.informatives, o.examples}});
    if (!converted.validation.is_valid) {
      print_issues(converted.validation.issues);
      return kInvalid;
    }
    // "-": the export writes to this process's standard output itself, through no temporary
    // file; a reader that goes away is a failed write (exit 2), not SIGPIPE.
    commands::export_xml_with_changes(
        state, o.kind, o.output == "-" ? std::string(standard_output_path()) : o.output,
        metadata_changes(state, o, date));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return kOk;
}

int run_convert(const ConvertOptions& o) {
  EditionDate date{};
  if (o.date_opt->count() > 0 && !parse_date(o.date, date)) {
    return fail("invalid --edition-date '" + o.date + "': expected YEAR-MONTH-DAY");
  }
  remove_temp_files_on_stop_signals();
  auto backend = app::start_backend();
  end_process(convert(*backend.state, o, date));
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
                    "Sheet to convert (default: the first WBS-compatible sheet, as the WBS "
                    "page takes)")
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
  if (kind == Kind::Custom) {
    sub->add_flag_callback(
        "--no-workbook-metadata", [o] { o->workbook_metadata = false; },
        "Ignore the metadata of the workbook's Sistema (System) sheet; by default it gives "
        "every field the options above leave unset");
  }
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
