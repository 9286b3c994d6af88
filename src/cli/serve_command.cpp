#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/subcommands.hpp"

namespace kalvo::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServeExecutable = "kalvo-serve";

// Beside this executable (a build folder, an unpacked release), else where the Debian package
// installs it.
std::vector<fs::path> serve_executable_candidates() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path dir = self.parent_path();
  return {dir / kServeExecutable, dir.parent_path() / "libexec" / "velmo-kalvo" / kServeExecutable};
}

// Replaces this process with kalvo-serve (same process id, standard streams and signals, so
// whoever started `kalvo serve` sees no difference); returns only when that failed.
int hand_over(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text = {kServeExecutable};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int last_error = ENOENT;
  for (const fs::path& candidate : serve_executable_candidates()) {
    ::execv(candidate.c_str(), argv.data());
    last_error = errno;
  }
  std::cerr << "kalvo serve: não foi possível iniciar " << kServeExecutable
            << " (instalado ao lado de kalvo ou em ../libexec/velmo-kalvo): "
            << std::strerror(last_error) << '\n';
  return 2;
}

}  // namespace

void add_serve_command(CLI::App& root, int& exit_code) {
  auto* sub = root.add_subcommand(
      "serve", "Serve the interface to a web browser on 127.0.0.1 (prints the address)");
  // Every argument after "serve", --help included, is kalvo-serve's to read.
  sub->prefix_command();
  sub->set_help_flag();
  sub->callback([&exit_code, sub] { exit_code = hand_over(sub->remaining()); });
}

}  // namespace kalvo::cli
