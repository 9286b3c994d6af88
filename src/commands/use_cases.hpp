#pragma once

// The commands as typed calls. The JSON commands decode their arguments into these and encode
// what they give; a host that has its own typed input (the command line's flags) calls them
// directly. Failures are thrown as the commands throw them: AppError or CommandError, whose
// what() is the text the command answers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/system_metadata.hpp"
#include "engine/secclass_converter.hpp"
#include "engine/sheet_summary.hpp"
#include "engine/validation.hpp"
#include "engine/wbs_converter.hpp"
#include "engine/workbook_description.hpp"
#include "parsers/workbook.hpp"
#include "state/app_state.hpp"

namespace kalvo::commands {

inline constexpr const char* kNoWorkbookText = "Nenhum ficheiro Excel carregado";

// The loaded workbook, taken once under the read lock; fails with kNoWorkbookText when none.
WorkbookSnapshot loaded_workbook(SharedAppState& state);

// load_excel_file: reads the workbook with no lock held, summarises its sheets and stores both.
// Tells `progress`, when given, how far the read has come, ending with 1 once it is read.
std::vector<SheetSummary> load_workbook(SharedAppState& state, const std::string& path,
                                        const std::function<void(double)>& progress = {});

// describe_workbook.
WorkbookDescription describe_loaded_workbook(SharedAppState& state);

// The three conversions: each validates and converts one snapshot of the loaded workbook and
// stores its tree (no tree when the input is invalid).
SecclassConvertResult convert_secclass(SharedAppState& state,
                                       const SecclassConvertOptions& options);
WbsConvertResult convert_wbs(SharedAppState& state, const std::string& sheet_name,
                             const WbsConvertOptions& options);
CustomConvertResult process_personalizado_excel(SharedAppState& state);

// A conversion of a kind chosen at run time.
struct ConversionRequest {
  ClassificationKind kind = ClassificationKind::SecClass;
  std::vector<std::string> sheets;  // SECClasS: the tables, in order; WBS: the one sheet
  WbsConvertOptions wbs_options;
};
struct ConversionOutcome {
  uint64_t node_count = 0;
  ValidationResult validation;
};
ConversionOutcome convert(SharedAppState& state, const ConversionRequest& request);

// Loads `path` for one conversion of `kind` in a process that runs nothing else: only the
// sheets it can use are read (those named, when any are), the sheets to convert are planned
// from the workbook's description when none are named, and the cells that conversion never
// reads are not kept. Returns the sheets to convert; empty when there are none (never for the
// custom kind, whose conversion finds its sheet itself).
std::vector<std::string> load_for_conversion(SharedAppState& state, ClassificationKind kind,
                                             const std::string& path,
                                             const std::vector<std::string>& named_sheets);

// export_xml: the stored tree of `kind` written to `path` with `metadata`, or with the kind's
// default metadata when none is given.
void export_xml(SharedAppState& state, ClassificationKind kind, const std::string& path,
                const std::optional<SystemMetadata>& metadata);

// The fields of a kind's default metadata to change for one export.
struct MetadataChanges {
  std::optional<std::string> name;
  std::optional<std::string> edition_version;
  std::optional<EditionDate> edition_date;
  std::optional<std::string> description;
  std::optional<std::string> source;
};
// export_xml with the kind's default metadata changed where `changes` says.
void export_xml_with_changes(SharedAppState& state, ClassificationKind kind,
                             const std::string& path, const MetadataChanges& changes);

// import_archicad_xml: the Archicad classification at `path` written as a custom workbook at
// `out_path` (data sheet, then the system sheet, labelled in English or Portuguese); without
// `out_path` only read, with the same answer and errors.
struct ArchicadImportResult {
  uint64_t item_count = 0;
  std::string system_name;
  std::vector<std::string> not_imported;  // "Não importado: …", in the language asked for
};
ArchicadImportResult import_archicad_xml(const std::string& path,
                                         const std::optional<std::string>& out_path, bool english);

}  // namespace kalvo::commands
