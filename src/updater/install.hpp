#pragma once

#include <string>
#include <vector>

#include "updater/package.hpp"
#include "updater/release.hpp"
#include "updater/settings.hpp"
#include "updater/temp_file.hpp"

namespace kalvo::updater {

// The text of a location this process may not replace files in (a package manager's /usr/bin).
std::string not_writable_text(const std::string& dir, const std::string& reason);

// Throws UpdateError (not_writable_text) unless files can be created and renamed in the
// install folder by this process and no executable there belongs to the package manager.
void ensure_install_dir_writable(const Settings& settings);

// Holds the install folder for one install at a time, across processes (flock on the folder;
// on Windows a lock file in the download folder held open for this process alone), so that one
// install never removes another's files. Throws UpdateError when another install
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

// The folder a package is downloaded into: settings.download_dir, else the install folder.
std::string download_folder(const Settings& settings);

// Installs the downloaded and verified package. Linux: its executables replace the installed
// ones by renames (stage_package, replace_executables). Windows: the MSI is kept under its
// release name beside the download and an installer process is started that waits for this
// process to end, runs msiexec /i PACKAGE.msi /passive and starts the application again.
// Throws UpdateError, having changed nothing.
void install_package(TempFile& package, const Release& release, const Settings& settings);

#ifdef _WIN32
// The first argument by which velmo-kalvo.exe runs as the installer that install_package
// started (a copy of it beside the MSI, so that msiexec may replace the installed one).
inline constexpr const char* kInstallerArgument = "--install-update";
// The installer's work, given the arguments after kInstallerArgument: waits for the application
// to end, runs msiexec /i PACKAGE.msi /passive, then starts the application again (the new
// version, or the old one when the installer failed or was cancelled). msiexec's exit status.
int run_installer(const std::vector<std::string>& arguments);
#endif

// Renames every staged executable over its target, all or none: each target is checked and
// its old file kept under a second name first; when a rename fails the old files are put back.
// Throws UpdateError.
void replace_executables(std::vector<StagedExecutable>& staged);

}  // namespace kalvo::updater
