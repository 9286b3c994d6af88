#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "cli/subcommands.hpp"

namespace kalvo::cli {

void end_process(int rc) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}

}  // namespace kalvo::cli

int main(int argc, char** argv) {
  CLI::App root{"Velmo Kalvo — Archicad Classification Converter", "kalvo"};
  root.set_version_flag("--version",
                        std::string(kalvo::app::kProductName) + " " + kalvo::app::kVersion);
  root.require_subcommand(1);
  int exit_code = 0;
  kalvo::cli::add_invoke_command(root, exit_code);
  kalvo::cli::add_sheets_command(root, exit_code);
  kalvo::cli::add_convert_command(root, exit_code);
  kalvo::cli::add_template_command(root, exit_code);
  kalvo::cli::add_serve_command(root, exit_code);
  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = root.exit(e);
    return rc == 0 ? 0 : 2;
  }
  std::fflush(stdout);
  return exit_code;
}
