#pragma once

#include <string>

namespace kalvo {

// A path that names this process's standard output: the writers then write to the stream
// itself (file descriptor 1) without a temporary file.
const char* standard_output_path() noexcept;

// Whether `path` (links followed) is the very file, pipe, terminal or socket that is this
// process's standard output.
bool names_standard_output(const std::string& path) noexcept;

}  // namespace kalvo
