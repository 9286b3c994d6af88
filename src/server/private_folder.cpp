#include "server/private_folder.hpp"

#ifndef _WIN32
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#endif

#include <fstream>
#include <string>
#include <system_error>

#include "base/native_path.hpp"
#include "server/path_inside.hpp"
#include "server/private_folder_platform.hpp"

namespace kalvo::server {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderStem = "kalvo-serve-";

// Folders of this user's earlier runs that ended without cleaning up (SIGKILL, a crash):
// those whose recorded process is gone. One without a record may be a run starting now.
void remove_stale_folders(const fs::path& base) {
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    if (!utf8_path(dir.filename()).starts_with(kFolderStem)) continue;
    if (!platform::own_plain_folder(dir)) continue;
    std::string identity;
    {
      // Closed before the removal: Windows deletes no file that is open.
      std::ifstream owner(dir / PrivateFolder::kOwnerFile);
      if (!owner || !std::getline(owner, identity)) continue;
    }
    if (platform::run_alive(identity)) continue;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}

// Written beside and renamed, so that another run never reads half a record.
void record_owner(const fs::path& root) {
  const fs::path part = root / (std::string(PrivateFolder::kOwnerFile) + ".part");
  {
    std::ofstream out(part, std::ios::trunc);
    out << platform::own_identity() << '\n';
  }
  std::error_code ec;
  fs::rename(part, root / PrivateFolder::kOwnerFile, ec);
}

}  // namespace

PrivateFolder::PrivateFolder() {
  const fs::path base = platform::temp_base();
  remove_stale_folders(base);
  // Resolved once, so that confinement compares real paths even when TMPDIR is a link.
  root_ = fs::canonical(platform::make_temp_dir(base, kFolderStem));
  record_owner(root_);
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() noexcept {
  if (removed_) return;
  removed_ = true;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path PrivateFolder::fresh_subfolder() const { return platform::make_temp_dir(root_, ""); }

std::optional<fs::path> PrivateFolder::confine(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return resolve_inside(root_, native_path(std::string(path)));
}

}  // namespace kalvo::server

#ifndef _WIN32
namespace kalvo::server::platform {
namespace fs = std::filesystem;
namespace {

// When the process started, in clock ticks after boot (field 22 of /proc/PID/stat): with the
// pid it names one run, so that a pid used again by another process is not taken for it.
std::optional<unsigned long long> start_time_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

}  // namespace

fs::path make_temp_dir(const fs::path& parent, std::string_view stem) {
  std::string pattern = (parent / stem).string() + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

fs::path temp_base() {
  const char* env = std::getenv("TMPDIR");
  std::error_code ec;
  if (env && *env && fs::is_directory(env, ec)) return env;
  return "/tmp";
}

// "PID START".
std::string own_identity() {
  const long pid = static_cast<long>(getpid());
  return std::to_string(pid) + " " + std::to_string(start_time_of(pid).value_or(0));
}

bool run_alive(const std::string& identity) {
  std::istringstream in(identity);
  long pid = 0;
  unsigned long long start = 0;
  if (!(in >> pid >> start) || pid <= 0) return true;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  auto now = start_time_of(pid);
  return !now || *now == start;
}

bool own_plain_folder(const fs::path& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace kalvo::server::platform
#endif
