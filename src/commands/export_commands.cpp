#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "commands/args.hpp"
#include "commands/export_type.hpp"
#include "commands/metadata_json.hpp"
#include "commands/registry.hpp"
#include "commands/use_cases.hpp"
#include "engine/xml_writer.hpp"

namespace kalvo::commands {
namespace {

constexpr const char* kNothingToExport = "Nenhum dado para exportar. Execute a conversão primeiro.";
constexpr const char* kNothingToPreview =
    "Nenhum dado para pré-visualizar. Execute a conversão primeiro.";

// The kind's stored tree and the metadata to write it with (`metadata`, else the kind's
// default), taken under the read lock; fails with `nothing` when the tree is empty. A stored
// tree is never edited, so it is walked after the lock is released.
std::pair<TreeSnapshot, SystemMetadata> tree_and_metadata(
    SharedAppState& state, const ExportKind& kind, const std::optional<SystemMetadata>& metadata,
    const char* nothing) {
  auto guard = state.read();
  TreeSnapshot tree = (*guard).*kind.tree;
  if (!tree || tree->empty()) throw CommandError(nothing);
  return {std::move(tree), metadata ? *metadata : (*guard).*kind.default_metadata};
}

spdlog::logger& export_log() { return log::target("kalvo_lib::commands::export"); }

Json export_xml_command(SharedAppState& state, const Json& args) {
  Args a("export_xml", args);
  const ExportType type = decode_export_type(a, "exportType");
  const std::string path = a.text("path");
  export_xml(state, type, path, decode_optional_metadata(a, "metadata"));
  return nullptr;
}

Json get_preview_xml(SharedAppState& state, const Json& args) {
  Args a("get_preview_xml", args);
  const ExportKind& kind = export_kind(decode_export_type(a, "exportType"));
  const uint64_t max_chars = a.unsigned_integer("maxChars");
  // The metadata the page will export with, so that the preview is that export; absent or
  // null, the kind's stored default.
  const std::optional<SystemMetadata> metadata = decode_optional_metadata(a, "metadata");

  // Only as much of the document as the preview shows is built; its total length is counted
  // without building the rest. The result equals the whole document cut after max_chars.
  const auto [tree, used] = tree_and_metadata(state, kind, metadata, kNothingToPreview);
  XmlPrefix prefix = write_classification_xml_prefix(*tree, used, max_chars);
  if (prefix.total_chars > max_chars) {
    prefix.text += fmt::format("...\n\n[Truncado - {} caracteres totais]", prefix.total_chars);
  }
  return Json(std::move(prefix.text));
}

}  // namespace

void export_xml(SharedAppState& state, ClassificationKind type, const std::string& path,
                const std::optional<SystemMetadata>& metadata) {
  const ExportKind& kind = export_kind(type);
  auto& log = export_log();
  log.info("A exportar XML para: {}", path);

  // Only the tree's pointer and the metadata are taken under the read lock: neither the
  // document's building nor a slow disk holds up conversions.
  const auto [tree, used] = tree_and_metadata(state, kind, metadata, kNothingToExport);

  // Streamed through a temporary file renamed over the target: the document is never held
  // whole, and a failed write leaves an earlier export at that path as it was.
  AtomicFileWriter file(path);
  if (file.error().empty()) {
    write_classification_xml(*tree, used, [&file](std::string_view piece) { file.write(piece); });
  }
  const std::string reason = file.commit();
  if (!reason.empty()) throw CommandError(fmt::format("Erro ao escrever ficheiro: {}", reason));
  log.info("XML exportado com sucesso: {} bytes", file.bytes_written());
}

void export_xml_with_changes(SharedAppState& state, ClassificationKind type,
                             const std::string& path, const MetadataChanges& changes) {
  SystemMetadata m;
  {
    auto guard = state.read();
    m = (*guard).*export_kind(type).default_metadata;
  }
  if (changes.name) m.name = *changes.name;
  if (changes.edition_version) m.edition_version = *changes.edition_version;
  if (changes.edition_date) m.edition_date = *changes.edition_date;
  if (changes.description) m.description = *changes.description;
  if (changes.source) m.source = *changes.source;
  export_xml(state, type, path, m);
}

void register_export_commands(Registry& registry) {
  registry.add("export_xml", Execution::Async, export_xml_command, {{"path", PathRole::Written}});
  registry.add("get_preview_xml", Execution::Async, get_preview_xml);
}

}  // namespace kalvo::commands
