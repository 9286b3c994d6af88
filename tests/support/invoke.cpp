#include "support/invoke.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/paths.hpp"

namespace kalvo::test {
Json request(const std::string& cmd, Json args) {
  Json j = Json::object();
  j["cmd"] = cmd;
  j["args"] = std::move(args);
  return j;
}

#ifdef _WIN32
// cmd.exe's syntax; the outer quotes keep cmd /c from taking the first quoted word apart.
int run_shell(const std::string& command, std::string* out, std::string* err) {
  auto dir = make_temp_dir("kalvo-shell");
  auto out_path = dir / "out";
  auto err_path = dir / "err";
  std::string full =
      "\"" + command + " >\"" + out_path.string() + "\" 2>\"" + err_path.string() + "\"\"";
  int status = std::system(full.c_str());
  if (out) *out = read_file(out_path);
  if (err) *err = read_file(err_path);
  std::filesystem::remove_all(dir);
  return status;
}

// "NAME=value NAME2=value2", set for the child and taken back after.
std::string with_environment(const std::string& env, const std::string& command, std::string* out) {
  std::vector<std::pair<std::string, std::string>> saved;
  std::istringstream words(env);
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = word.substr(0, eq);
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? old : "");
    ::_putenv_s(name.c_str(), word.substr(eq + 1).c_str());
  }
  run_shell(command, out);
  for (const auto& [name, value] : saved) ::_putenv_s(name.c_str(), value.c_str());
  return *out;
}
#else
int run_shell(const std::string& command, std::string* out, std::string* err) {
  auto dir = make_temp_dir("kalvo-shell");
  auto out_path = dir / "out";
  auto err_path = dir / "err";
  std::string full =
      "( " + command + " ) >'" + out_path.string() + "' 2>'" + err_path.string() + "'";
  int status = std::system(full.c_str());
  if (out) *out = read_file(out_path);
  if (err) *err = read_file(err_path);
  std::filesystem::remove_all(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::vector<Json> invoke(const std::vector<Json>& requests, const std::string& env) {
  auto dir = make_temp_dir("kalvo-invoke");
  auto in_path = dir / "in.jsonl";
  {
    std::ofstream in(in_path, std::ios::binary);
    for (const auto& r : requests) in << r.dump() << '\n';
  }
  std::string out;
#ifdef _WIN32
  with_environment(env, "\"" + kalvo_binary().string() + "\" invoke < \"" + in_path.string() + "\"",
                   &out);
#else
  run_shell(env + " '" + kalvo_binary().string() + "' invoke < '" + in_path.string() + "'", &out);
#endif
  std::filesystem::remove_all(dir);
  std::vector<Json> lines;
  std::istringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(Json::parse(line));
  return lines;
}

}  // namespace kalvo::test
