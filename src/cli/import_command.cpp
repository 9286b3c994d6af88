#include <iostream>
#include <memory>
#include <string>

#include "app/startup.hpp"
#include "base/atomic_file.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"
#include "commands/args.hpp"
#include "commands/use_cases.hpp"

namespace kalvo::cli {
namespace {

struct ImportOptions {
  std::string input;
  std::string output;
  std::string lang = "pt";
};

int run_import(const ImportOptions& o) {
  remove_temp_files_on_stop_signals();
  try {
    const auto result = commands::import_archicad_xml(
        o.input, o.output == "-" ? std::string(standard_output_path()) : o.output,
        commands::selects_english(o.lang));
    for (const auto& line : result.not_imported) std::cerr << line << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
  return 0;
}

}  // namespace

void add_import_command(CLI::App& root, int& exit_code) {
  auto* import = root.add_subcommand("import", "Read a classification into a custom workbook");
  import->require_subcommand(1);
  auto* sub = import->add_subcommand(
      "archicad", "Archicad classification XML into the custom workbook (explicit tree)");
  auto o = std::make_shared<ImportOptions>();
  sub->add_option("INPUT", o->input, "Archicad classification XML to read")->required();
  sub->add_option("-o,--output", o->output,
                  "Workbook to write (.xlsx; an existing file is replaced); - for standard output")
      ->required();
  sub->add_option("--lang", o->lang, "Language of the workbook: en for English, else Portuguese")
      ->capture_default_str();
  sub->callback([&exit_code, o] { exit_code = run_import(*o); });
}

}  // namespace kalvo::cli
