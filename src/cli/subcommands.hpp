#pragma once

#include <CLI/CLI.hpp>

namespace kalvo::cli {

// Each adds one subcommand to `root`; its callback stores the process exit status.
void add_invoke_command(CLI::App& root, int& exit_code);
void add_sheets_command(CLI::App& root, int& exit_code);
void add_convert_command(CLI::App& root, int& exit_code);
void add_template_command(CLI::App& root, int& exit_code);
void add_import_command(CLI::App& root, int& exit_code);
void add_serve_command(CLI::App& root, int& exit_code);

// Flushes standard output and standard error and ends the process with `rc` without running
// destructors: once a command's output is complete, freeing the workbook and the trees node by
// node is wasted time. Library code keeps its destructors; only the command-line host skips them.
[[noreturn]] void end_process(int rc);

}  // namespace kalvo::cli
