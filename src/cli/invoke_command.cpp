#include <iostream>
#include <string>

#include "app/startup.hpp"
#include "cli/subcommands.hpp"

namespace kalvo::cli {
namespace {

using commands::Json;

std::string dump_line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json invalid_request(const std::string& why) {
  Json j = Json::object();
  j["err"] = "invalid request: " + why;
  return j;
}

int run_invoke() {
  auto backend = app::start_backend();
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json request;
    try {
      request = Json::parse(line);
    } catch (const Json::parse_error& e) {
      std::cout << dump_line(invalid_request(e.what())) << '\n' << std::flush;
      continue;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      std::cout << dump_line(invalid_request("expected an object with a string `cmd`")) << '\n'
                << std::flush;
      continue;
    }
    Json args = Json::object();
    if (auto it = request.find("args"); it != request.end() && !it->is_null()) args = *it;
    auto outcome =
        backend.dispatcher->invoke_and_wait(request["cmd"].get<std::string>(), std::move(args));
    std::cout << dump_line(outcome.to_json()) << '\n' << std::flush;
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
