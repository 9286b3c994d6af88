#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::updater {

// Everything the updater is told. build_settings() gives the deployment's values; tests fill
// their own (a loopback endpoint, a throw-away key, a test CA, short time-outs).
struct Settings {
  // URL template; {{target}}, {{arch}} and {{current_version}} are filled in. Empty: updates
  // are not configured and a check says so.
  std::string endpoint;
  // Base64 of a minisign public key file (152 characters); the bare key line is accepted too.
  std::string public_key;
  // Folder of the executables an install replaces (and of the temporary download).
  std::string install_dir;
  // Folder of the download; empty: install_dir. On Windows a folder of this user's, since the
  // MSI is installed by msiexec once this process has ended.
  std::string download_dir;
  // Names of the executables a package may hold; the first is the one a restart starts.
  std::vector<std::string> executables{"velmo-kalvo", "kalvo", "kalvo-serve"};
  std::string target = "linux";
  std::string arch = "x86_64";
  // The package manager's lists of the files it installed (one path a line): an executable
  // listed there is never replaced, even where this process could (root), so the package
  // manager's record stays true.
  std::vector<std::string> package_file_lists{"/var/lib/dpkg/info/velmo-kalvo.list"};
  // A CA bundle trusted instead of the system's (tests only); empty means the system's. Linux
  // only: on Windows the certificate store decides, and a test trusts its CA there.
  std::string ca_file;

  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds check_timeout{30};
  // A download (or a check) that receives less than min_bytes_per_second for this long is
  // abandoned, so neither a silent nor a trickling server holds it forever. Shorter than
  // check_timeout, so that a check stalled by a silent server ends with this rule's text
  // ("Operation too slow…"), not with the whole check's.
  std::chrono::seconds stall_timeout{20};
  long min_bytes_per_second = 1024;
  long max_redirects = 5;
  uint64_t max_description_bytes = uint64_t{1} << 20;
  uint64_t max_package_bytes = uint64_t{512} << 20;
  uint64_t max_executable_bytes = uint64_t{1} << 30;
  // Progress is reported in pieces of at least this many bytes (and a last smaller one).
  uint64_t progress_step_bytes = 64 * 1024;
};

// The deployment's settings (the build options KALVO_UPDATE_HOST and KALVO_UPDATE_PUBKEY),
// installing beside the running executable.
Settings build_settings();

// The folder holding the running executable, or "" when the system does not say.
std::string running_executable_dir();

// The executable a restart after an install must start: the replaced file by its path (the
// running process's own image is the old, unlinked one).
std::string restart_executable(const Settings& settings);

}  // namespace kalvo::updater
