#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What the private folder needs of the system, one file per platform (private_folder.cpp for
// POSIX, private_folder_windows.cpp).
namespace kalvo::server::platform {

// The user's folder for temporary files (TMPDIR or /tmp; GetTempPath on Windows).
std::filesystem::path temp_base();

// A new folder `parent/stem` + a unique suffix, reachable by this user only.
std::filesystem::path make_temp_dir(const std::filesystem::path& parent, std::string_view stem);

// A text naming this run: its process id and when it started, so that a process id used
// again by another process is not taken for it.
std::string own_identity();

// Whether the run named by own_identity()'s text is still running; an unreadable text counts
// as running (not ours to judge).
bool run_alive(const std::string& identity);

// Whether `dir` is a plain folder (no link) of this user.
bool own_plain_folder(const std::filesystem::path& dir);

}  // namespace kalvo::server::platform
