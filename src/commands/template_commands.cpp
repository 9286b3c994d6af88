#include <fmt/format.h>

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

// English only for a two-letter "en" in any letter case; "en-GB", "pt" or "" stay Portuguese.
bool selects_english(std::string_view lang) {
  return lang.size() == 2 && (lang[0] == 'e' || lang[0] == 'E') &&
         (lang[1] == 'n' || lang[1] == 'N');
}

// Writes the workbook through a temporary file renamed over the target, so a failed save
// never leaves a truncated file where an older copy stood.
void save(TemplateId id, const std::string& path, std::string_view error_prefix) {
  std::string reason = write_file_atomically(path, templates::workbook(id).bytes);
  if (!reason.empty()) throw CommandError(fmt::format("{}: {}", error_prefix, reason));
}

Json save_secclass_template(SharedAppState&, const Json& args) {
  Args a("save_secclass_template", args);
  std::string path = a.text("path");
  const auto& wb = templates::workbook(TemplateId::Secclass);
  template_log().info("A guardar template SECClasS V2.0 em: {} ({} bytes)", path, wb.bytes.size());
  save(wb.id, path, "Erro ao escrever template SECClasS");
  return nullptr;
}

Json save_wbs_bspt_template(SharedAppState&, const Json& args) {
  Args a("save_wbs_bspt_template", args);
  std::string path = a.text("path");
  const auto& wb = templates::workbook(TemplateId::WbsBspt);
  template_log().info("A guardar template bSPT WBS em: {} ({} bytes)", path, wb.bytes.size());
  save(wb.id, path, "Erro ao escrever template bSPT");
  return nullptr;
}

Json save_personalizado_template(SharedAppState&, const Json& args) {
  Args a("save_personalizado_template", args);
  std::string path = a.text("path");
  std::string lang = a.text("lang");
  const auto& wb = templates::workbook(selects_english(lang) ? TemplateId::CustomBaseEn
                                                             : TemplateId::CustomBase);
  template_log().info("A guardar template personalizado ({}) em: {} ({} bytes)", lang, path,
                      wb.bytes.size());
  save(wb.id, path, "Erro ao escrever template");
  return nullptr;
}

Json save_personalizado_exemplo(SharedAppState&, const Json& args) {
  Args a("save_personalizado_exemplo", args);
  std::string path = a.text("path");
  std::string lang = a.text("lang");
  const auto& wb = templates::workbook(selects_english(lang) ? TemplateId::CustomExampleEn
                                                             : TemplateId::CustomExample);
  template_log().info("A guardar exemplo de articulado ({}) em: {} ({} bytes)", lang, path,
                      wb.bytes.size());
  save(wb.id, path, "Erro ao escrever exemplo");
  return nullptr;
}

}  // namespace

void register_template_commands(Registry& registry) {
  registry.add("save_secclass_template", Execution::Sync, save_secclass_template);
  registry.add("save_wbs_bspt_template", Execution::Sync, save_wbs_bspt_template);
  registry.add("save_personalizado_template", Execution::Sync, save_personalizado_template);
  registry.add("save_personalizado_exemplo", Execution::Sync, save_personalizado_exemplo);
}

}  // namespace kalvo::commands
