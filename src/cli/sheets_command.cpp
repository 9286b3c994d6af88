#include "cli/subcommands.hpp"

namespace kalvo::cli {

void add_sheets_command(CLI::App& root, int& exit_code) {
  (void)root;
  (void)exit_code;
}

}  // namespace kalvo::cli
