#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalvo::shell {

// What the command line asks of the desktop application.
struct ShellOptions {
  bool show_version = false;
  bool show_help = false;
  // Driven by WebDriver (WebKitWebDriver): automation allowed, an ephemeral web context.
  bool automation = false;
  // Development: serve the interface from this folder instead of the embedded table.
  std::optional<std::filesystem::path> ui_folder;
  // A workbook to open at start ("Open with" in a file manager), as an absolute path.
  std::optional<std::string> launch_file;
  // The command line as given, for a restart.
  std::vector<std::string> argv;
};

// Throws std::invalid_argument with the reason for an unknown option or a missing value.
ShellOptions parse_shell_options(int argc, char** argv);

std::string shell_usage();

}  // namespace kalvo::shell
