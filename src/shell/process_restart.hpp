#pragma once

#include <string>
#include <vector>

namespace kalvo::shell {

// The path of the running executable, read once at start so that a restart after an update
// runs the file now at that path.
std::string current_executable_path();

// Replaces this process with `executable` and `argv`; returns only on failure, with the reason.
std::string exec_again(const std::string& executable, const std::vector<std::string>& argv);

}  // namespace kalvo::shell
