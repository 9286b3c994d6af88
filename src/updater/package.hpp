#pragma once

#include <string>
#include <vector>

#include "updater/settings.hpp"
#include "updater/temp_file.hpp"

namespace kalvo::updater {

// An executable of the package written beside the one it replaces, not yet renamed.
struct StagedExecutable {
  TempFile file;
  std::string target;  // install_dir/name
};

// Reads the tar.gz at `package_path` and writes each entry (only regular files named as one of
// settings.executables, at the top of the archive) into a temporary file in the install
// folder, mode 0755. Throws UpdateError for anything else in the archive; what was staged is
// then removed.
std::vector<StagedExecutable> stage_package(const std::string& package_path,
                                            const Settings& settings);

}  // namespace kalvo::updater
