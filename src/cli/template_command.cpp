#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "app/startup.hpp"
#include "base/atomic_file.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"

namespace kalvo::cli {
namespace {

using commands::Json;

struct TemplateOptions {
  std::string kind;
  std::string output;
  std::string lang = "pt";
};

// Goes through the same save commands as the desktop interface.
int run_template(const TemplateOptions& o) {
  static const std::map<std::string, std::string> command_of{
      {"secclass", "save_secclass_template"},
      {"wbs", "save_wbs_bspt_template"},
      {"custom", "save_personalizado_template"},
      {"example", "save_personalizado_exemplo"},
  };
  const std::string& command = command_of.at(o.kind);
  Json args = Json::object();
  args["path"] = o.output == "-" ? std::string(standard_output_path()) : o.output;
  if (o.kind == "custom" || o.kind == "example") args["lang"] = o.lang;

  remove_temp_files_on_stop_signals();
  auto backend = app::start_backend();
  auto outcome = backend.dispatcher->invoke_and_wait(command, std::move(args));
  if (!outcome.ok) {
    std::cerr << outcome.error << '\n';
    return 2;
  }
  return 0;
}

}  // namespace

void add_template_command(CLI::App& root, int& exit_code) {
  auto* sub = root.add_subcommand("template", "Write one of the bundled template workbooks");
  auto o = std::make_shared<TemplateOptions>();
  sub->add_option("KIND", o->kind, "secclass, wbs, custom (base template) or example")
      ->required()
      ->check(CLI::IsMember({"secclass", "wbs", "custom", "example"}));
  sub->add_option("-o,--output", o->output,
                  "File to write (an existing file is replaced); - for standard output")
      ->required();
  sub->add_option("--lang", o->lang,
                  "Language of custom and example: en for English, else Portuguese")
      ->capture_default_str();
  sub->callback([&exit_code, o] { exit_code = run_template(*o); });
}

}  // namespace kalvo::cli
