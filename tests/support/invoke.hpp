#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kalvo::test {

using Json = nlohmann::ordered_json;

// Runs `kalvo invoke` as a child process with one request per element and returns the
// parsed response lines. `env` is prefixed to the command line (e.g. "KALVO_LOG=info").
std::vector<Json> invoke(const std::vector<Json>& requests, const std::string& env = "");

// One request {"cmd": cmd, "args": args}.
Json request(const std::string& cmd, Json args = Json::object());

// Runs a shell command and returns its exit status; output captured into `out`/`err`.
int run_shell(const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

}  // namespace kalvo::test
