#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "commands/args.hpp"
#include "engine/workbook_description.hpp"
#include "state/app_state.hpp"

namespace kalvo::commands {

// Which stored classification preview and export work on.
using ExportType = ClassificationKind;

// All that tells the kinds apart, so commands and hosts look it up instead of switching.
struct ExportKind {
  ExportType type;
  std::string_view name;       // the bridge's: "SecClass", "Wbs" or "Custom"
  std::string_view converter;  // the command that makes and stores the tree
  TreeSnapshot AppState::*tree;
  SystemMetadata AppState::*default_metadata;
};

inline constexpr std::array<ExportKind, 3> kExportKinds = {{
    {ExportType::SecClass, "SecClass", "convert_secclass", &AppState::secclass_tree,
     &AppState::secclass_metadata},
    {ExportType::Wbs, "Wbs", "convert_wbs", &AppState::wbs_tree, &AppState::wbs_metadata},
    {ExportType::Custom, "Custom", "process_personalizado_excel", &AppState::custom_tree,
     &AppState::custom_metadata},
}};

constexpr const ExportKind& export_kind(ExportType type) noexcept {
  return kExportKinds[static_cast<size_t>(type)];
}

// The ExportType under `key`; anything else is refused with the bridge's texts.
ExportType decode_export_type(const Args& args, std::string_view key);

}  // namespace kalvo::commands
