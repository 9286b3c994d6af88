#pragma once

#include <vector>

#include "updater/package.hpp"
#include "updater/settings.hpp"

namespace kalvo::updater {

// The text of a location this process may not replace files in (a package manager's /usr/bin).
std::string not_writable_text(const std::string& dir, const std::string& reason);

// Throws UpdateError (not_writable_text) unless files can be created and renamed in the
// install folder by this process and no executable there belongs to the package manager.
void ensure_install_dir_writable(const Settings& settings);

// Renames every staged executable over its target.
void replace_executables(std::vector<StagedExecutable>& staged);

}  // namespace kalvo::updater
