#pragma once

#ifdef _WIN32
#include <string>
#include <vector>

namespace kalvo {

// A command line for CreateProcessW: each argument quoted as CommandLineToArgvW reads it back.
std::wstring windows_command_line(const std::vector<std::wstring>& arguments);

// This process's arguments (after the program's name) as UTF-8, from the wide command line: a
// GUI program's argv is in the ANSI code page, which cannot hold every file name.
std::vector<std::string> windows_arguments();

}  // namespace kalvo
#endif
