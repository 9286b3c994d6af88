#pragma once

#include <CLI/CLI.hpp>

namespace kalvo::cli {

// Each adds one subcommand to `root`; its callback stores the process exit status.
void add_invoke_command(CLI::App& root, int& exit_code);
void add_sheets_command(CLI::App& root, int& exit_code);
void add_convert_command(CLI::App& root, int& exit_code);
void add_template_command(CLI::App& root, int& exit_code);

}  // namespace kalvo::cli
