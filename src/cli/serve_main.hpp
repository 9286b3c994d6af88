#pragma once

#include <string>
#include <vector>

namespace kalvo::cli {

// `kalvo serve ARGUMENTS…` (the arguments after "serve", UTF-8): serves the interface until
// stopped; the process's exit status.
int serve_main(std::vector<std::string> arguments);

}  // namespace kalvo::cli
