#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "templates/store.hpp"

namespace kalvo::commands {
namespace {

using templates::TemplateId;

spdlog::logger& template_log() { return log::target("kalvo_lib::commands::template"); }

// One synchronous save command: which workbook it writes and the texts it shows.
struct SaveCommand {
  std::string_view name;
  TemplateId workbook;
  // Set for the commands that take a `lang`: the workbook written when it selects English.
  std::optional<TemplateId> english;
  // What the log line says is being saved; the `lang` given follows it in brackets.
  std::string_view what;
  std::string_view error_prefix;
};

constexpr SaveCommand kSaveCommands[] = {
    {"save_secclass_template", TemplateId::Secclass, std::nullopt, "template SECClasS V2.0",
     "Erro ao escrever template SECClasS"},
    {"save_wbs_bspt_template", TemplateId::WbsBspt, std::nullopt, "template bSPT WBS",
     "Erro ao escrever template bSPT"},
    {"save_personalizado_template", TemplateId::CustomBase, TemplateId::CustomBaseEn,
     "template personalizado", "Erro ao escrever template"},
    {"save_personalizado_exemplo", TemplateId::CustomExample, TemplateId::CustomExampleEn,
     "exemplo de articulado", "Erro ao escrever exemplo"},
};

// Writes the workbook through a temporary file renamed over the target, so a failed save
// never leaves a truncated file where an older copy stood.
Json save_template(const SaveCommand& command, const Json& args) {
  Args a(command.name, args);
  std::string path = a.text("path");
  TemplateId id = command.workbook;
  std::string what(command.what);
  if (command.english) {
    std::string lang = a.text("lang");
    if (selects_english(lang)) id = *command.english;
    what = fmt::format("{} ({})", what, lang);
  }
  const auto& wb = templates::workbook(id);
  template_log().info("A guardar {} em: {} ({} bytes)", what, path, wb.bytes.size());
  std::string reason = write_file_atomically(path, wb.bytes);
  if (!reason.empty()) throw CommandError(fmt::format("{}: {}", command.error_prefix, reason));
  return nullptr;
}

}  // namespace

void register_template_commands(Registry& registry) {
  for (const SaveCommand& command : kSaveCommands) {
    registry.add(
        std::string(command.name), Execution::Sync,
        [&command](SharedAppState&, const Json& args) { return save_template(command, args); },
        {{"path", PathRole::Written}});
  }
}

}  // namespace kalvo::commands
