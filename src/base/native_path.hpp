#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kalvo {

// The commands receive and report paths as UTF-8. On Windows the system's own form is UTF-16,
// and std::filesystem::path would read a narrow string in the ANSI code page instead, so every
// path handed to the system goes through these.

// The system's path for a UTF-8 one (an invalid sequence becomes U+FFFD on Windows).
std::filesystem::path native_path(const std::string& utf8);

// The UTF-8 text of a system path.
std::string utf8_path(const std::filesystem::path& path);

// std::fopen with a UTF-8 path.
std::FILE* open_file(const std::string& utf8, const char* mode);

// The process's arguments as UTF-8: argv itself on POSIX, the UTF-16 command line on Windows.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace kalvo
