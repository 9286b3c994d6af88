#include <fmt/format.h>

#include <iostream>
#include <optional>
#include <string>

#include "app/startup.hpp"
#include "base/atomic_file.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"
#include "commands/door.hpp"

namespace kalvo::cli {
namespace {

// One line of standard input without its line feed; false at the end of input. A line past
// the request cap is read to its end but not kept (`oversized`), so it never fills memory.
bool read_line(std::streambuf& in, std::string& line, bool& oversized) {
  line.clear();
  oversized = false;
  bool any = false;
  for (int c; (c = in.sbumpc()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < commands::kMaxRequestBytes)
      line.push_back(static_cast<char>(c));
    else
      oversized = true;
  }
  return any;
}

// This host's policy. The answers go to standard output, so a command may not write its file
// there: the document and the answer lines would be mixed. Paths read are the reader's to
// refuse (it opens regular files only).
commands::HostPolicy invoke_policy() {
  commands::HostPolicy policy;
  policy.paths = [](const commands::PathUse& use, std::string& path) -> std::optional<std::string> {
    if (use.role != commands::PathRole::Written || !names_standard_output(path))
      return std::nullopt;
    return fmt::format(
        "invalid args `{}` for command `{}`: the path is the standard output of kalvo invoke, "
        "which carries the answers",
        use.key, use.command);
  };
  return policy;
}

int run_invoke() {
  remove_temp_files_on_stop_signals();
  auto backend = app::start_backend();
  const commands::Door door(*backend.dispatcher, invoke_policy());
  std::ios::sync_with_stdio(false);
  std::streambuf& in = *std::cin.rdbuf();
  std::string line;
  bool oversized = false;
  while (read_line(in, line, oversized)) {
    if (!oversized && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const commands::Outcome answer =
        oversized ? door.call_and_wait(commands::oversized_request()) : door.call_and_wait(line);
    std::cout << answer.line() << '\n' << std::flush;
  }
  return 0;
}

}  // namespace

void add_invoke_command(CLI::App& root, int& exit_code) {
  auto* sub = root.add_subcommand(
      "invoke", "Run JSON Lines requests {\"cmd\":…,\"args\":{…}} from standard input");
  sub->callback([&exit_code] { exit_code = run_invoke(); });
}

}  // namespace kalvo::cli
