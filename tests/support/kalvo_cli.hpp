#pragma once

#include <string>
#include <vector>

#include "support/invoke.hpp"
#include "support/paths.hpp"

namespace kalvo::test {

// `s` as one word of a POSIX shell command.
inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CliRun {
  int rc = -1;
  std::string out, err;
};

// Runs the kalvo binary with `args`, logging off whatever the environment says.
inline CliRun kalvo(const std::vector<std::string>& args) {
  std::string cmd = "env -u KALVO_LOG " + shell_quote(kalvo_binary().string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  CliRun r;
  r.rc = run_shell(cmd, &r.out, &r.err);
  return r;
}

}  // namespace kalvo::test
