#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "app/startup.hpp"
#include "base/native_path.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"

namespace kalvo::cli {

void end_process(int rc) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}

}  // namespace kalvo::cli

int main(int argc, char** argv) {
  kalvo::use_binary_standard_output();
  CLI::App root{"Velmo Kalvo — Archicad Classification Converter", "kalvo"};
  root.set_version_flag("--version",
                        std::string(kalvo::app::kProductName) + " " + kalvo::app::kVersion);
  root.require_subcommand(1);
  // Options are "-x" and "--name" everywhere; CLI11 would also read "/name" as one on Windows,
  // taking a path from the root of the drive for an option. Set before the subcommands, which
  // inherit it.
  root.allow_windows_style_options(false);
  int exit_code = 0;
  kalvo::cli::add_invoke_command(root, exit_code);
  kalvo::cli::add_sheets_command(root, exit_code);
  kalvo::cli::add_convert_command(root, exit_code);
  kalvo::cli::add_template_command(root, exit_code);
  kalvo::cli::add_import_command(root, exit_code);
#ifdef KALVO_WITH_SERVE
  kalvo::cli::add_serve_command(root, exit_code);
#endif
  try {
    // UTF-8 on every platform: the paths in them reach the commands as UTF-8.
    const std::vector<std::string> args = kalvo::utf8_arguments(argc, argv);
    std::vector<const char*> arg_ptrs;
    for (const std::string& a : args) arg_ptrs.push_back(a.c_str());
    root.parse(static_cast<int>(arg_ptrs.size()), arg_ptrs.data());
  } catch (const CLI::ParseError& e) {
    int rc = root.exit(e);
    return rc == 0 ? 0 : 2;
  }
  std::fflush(stdout);
  return exit_code;
}
