#include <fmt/format.h>

#include <iostream>
#include <string>

#include "app/startup.hpp"
#include "base/atomic_file.hpp"
#include "base/standard_output.hpp"
#include "cli/subcommands.hpp"
#include "commands/request.hpp"

namespace kalvo::cli {
namespace {

using commands::Json;

std::string dump_line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

// The answers go to standard output, so a command may not write its file there: the document
// and the answer lines would be mixed.
std::string writes_into_answers(const commands::Request& r) {
  auto it = r.args.find("path");
  if (it == r.args.end() || !it->is_string() || !names_standard_output(it->get<std::string>()))
    return {};
  return fmt::format(
      "invalid args `path` for command `{}`: the path is the standard output of kalvo invoke, "
      "which carries the answers",
      r.cmd);
}

int run_invoke() {
  remove_temp_files_on_stop_signals();
  auto backend = app::start_backend();
  std::ios::sync_with_stdio(false);
  std::streambuf& in = *std::cin.rdbuf();
  std::string line;
  bool oversized = false;
  while (read_line(in, line, oversized)) {
    if (!oversized && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const commands::Request request =
        oversized ? commands::oversized_request() : commands::decode_request(line);
    Json answer;
    if (request.refused()) {
      answer = commands::refusal_answer(request);
    } else if (std::string refused = writes_into_answers(request); !refused.empty()) {
      answer = commands::Outcome::failure(std::move(refused)).to_json();
    } else {
      answer = backend.dispatcher->invoke_and_wait(request.cmd, request.args).to_json();
    }
    std::cout << dump_line(answer) << '\n' << std::flush;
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
