#include "shell/shell_options.hpp"

#include <stdexcept>
#include <string_view>

#include "shell/app_identity.hpp"

namespace kalvo::shell {
namespace {

// A file manager may hand over a file: URI instead of a path.
std::string launch_path(std::string_view arg) {
  constexpr std::string_view kFileScheme = "file://";
  std::string path(arg);
  if (arg.substr(0, kFileScheme.size()) == kFileScheme) {
    path.clear();
    std::string_view rest = arg.substr(kFileScheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%' && i + 2 < rest.size()) {
        path.push_back(
            static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        path.push_back(rest[i]);
      }
    }
  }
  return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

ShellOptions parse_shell_options(int argc, char** argv) {
  ShellOptions options;
  for (int i = 0; i < argc; ++i) options.argv.emplace_back(argv[i]);
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && arg == "--version") {
      options.show_version = true;
    } else if (!only_files && (arg == "--help" || arg == "-h")) {
      options.show_help = true;
    } else if (!only_files && arg == "--automation") {
      options.automation = true;
    } else if (!only_files && arg == "--ui") {
      if (i + 1 >= argc) throw std::invalid_argument("--ui precisa de uma pasta");
      options.ui_folder = std::filesystem::absolute(argv[++i]);
    } else if (!only_files && arg.substr(0, 5) == "--ui=") {
      options.ui_folder = std::filesystem::absolute(std::string(arg.substr(5)));
    } else if (!only_files && arg.size() > 1 && arg.front() == '-') {
      throw std::invalid_argument("opção desconhecida: " + std::string(arg));
    } else if (options.launch_file) {
      throw std::invalid_argument("só é possível abrir um ficheiro de cada vez");
    } else {
      options.launch_file = launch_path(arg);
    }
  }
  return options;
}

std::string shell_usage() {
  return std::string(kDescription) +
         "\n\n"
         "Uso: velmo-kalvo [FICHEIRO.xlsx]\n"
         "  --version        mostra a versão\n"
         "  --ui PASTA       serve a interface a partir de PASTA (desenvolvimento)\n"
         "  --automation     permite o controlo por WebDriver (WebKitWebDriver)\n";
}

}  // namespace kalvo::shell
