#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/startup.hpp"
#include "shell/platform_backend.hpp"
#include "shell/shell_options.hpp"
#include "shell/updates.hpp"

namespace {

// Leaves without tearing down the web engine or waiting for commands still running on the
// worker pool: nothing is left to save (their late answers would reach no bridge anyway).
[[noreturn]] void end_process(int rc) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kalvo;
  shell::ShellOptions options;
  try {
    options = shell::parse_shell_options(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n%s", e.what(), shell::shell_usage().c_str());
    return 2;
  }
  if (options.show_version) {
    std::printf("%s %s\n", app::kProductName, app::kVersion);
    return 0;
  }
  if (options.show_help) {
    std::printf("%s", shell::shell_usage().c_str());
    return 0;
  }
  try {
    auto ui = options.ui_folder ? shell::UiSource::folder(*options.ui_folder)
                                : shell::UiSource::embedded();
    auto backend = app::start_backend();
    auto updates = shell::make_updates();
    end_process(shell::run_platform_shell(options, std::move(ui), backend, updates.get()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro ao executar a aplicação: %s\n", e.what());
    end_process(1);
  }
}
