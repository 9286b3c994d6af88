#pragma once

#include <string>
#include <vector>

#include "updater/package.hpp"
#include "updater/settings.hpp"

namespace kalvo::updater {

// The text of a location this process may not replace files in (a package manager's /usr/bin).
std::string not_writable_text(const std::string& dir, const std::string& reason);

// Throws UpdateError (not_writable_text) unless files can be created and renamed in the
// install folder by this process and no executable there belongs to the package manager.
void ensure_install_dir_writable(const Settings& settings);

// Holds the install folder for one install at a time, across processes (flock on the folder),
// so that one install never removes another's files. Throws UpdateError when another install
// holds it.
class InstallLock {
 public:
  explicit InstallLock(const std::string& dir);
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock();

 private:
  int fd_ = -1;
};

// Removes what an install killed midway left in the install folder: this user's regular files
// named as the updater's temporary files (a download, a staged or a kept executable). Called
// under InstallLock.
void remove_stale_files(const Settings& settings);

// Renames every staged executable over its target, all or none: each target is checked and
// its old file kept under a second name first; when a rename fails the old files are put back.
// Throws UpdateError.
void replace_executables(std::vector<StagedExecutable>& staged);

}  // namespace kalvo::updater
