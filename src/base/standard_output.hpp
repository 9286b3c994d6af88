#pragma once

#include <string>

namespace kalvo {

// A path that names this process's standard output: the writers then write to the stream
// itself (file descriptor 1) without a temporary file.
const char* standard_output_path() noexcept;

// Whether `path` (links followed) is the very file, pipe, terminal or socket that is this
// process's standard output. On Windows, which has no such name, "CON" (what
// standard_output_path() gives there) stands for it.
bool names_standard_output(const std::string& path) noexcept;

// Standard output and error carry the bytes they are given: on Windows the C library would
// otherwise turn every line feed into CR LF (the XML on "-", the JSON lines of `invoke`).
// The console shows them in UTF-8 (its code page set so). Nothing to do on POSIX.
void use_binary_standard_output() noexcept;

}  // namespace kalvo
