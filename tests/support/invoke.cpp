#include "support/invoke.hpp"

#include <sys/wait.h>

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

std::vector<Json> invoke(const std::vector<Json>& requests, const std::string& env) {
  auto dir = make_temp_dir("kalvo-invoke");
  auto in_path = dir / "in.jsonl";
  {
    std::ofstream in(in_path, std::ios::binary);
    for (const auto& r : requests) in << r.dump() << '\n';
  }
  std::string out;
  run_shell(env + " '" + kalvo_binary().string() + "' invoke < '" + in_path.string() + "'", &out);
  std::filesystem::remove_all(dir);
  std::vector<Json> lines;
  std::istringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(Json::parse(line));
  return lines;
}

}  // namespace kalvo::test
