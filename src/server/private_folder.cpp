#include "server/private_folder.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "server/path_inside.hpp"

namespace kalvo::server {
namespace fs = std::filesystem;

namespace {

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

constexpr std::string_view kFolderStem = "kalvo-serve-";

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

// "PID START" of this process, as its folder records it.
std::string own_identity() {
  const long pid = static_cast<long>(getpid());
  return std::to_string(pid) + " " + std::to_string(start_time_of(pid).value_or(0));
}

// Whether the run recorded as "PID START" is still running.
bool run_alive(const std::string& identity) {
  std::istringstream in(identity);
  long pid = 0;
  unsigned long long start = 0;
  if (!(in >> pid >> start) || pid <= 0) return true;  // unreadable: not ours to judge
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  auto now = start_time_of(pid);
  return !now || *now == start;
}

// Folders of this user's earlier runs that ended without cleaning up (SIGKILL, a crash):
// those whose recorded process is gone. One without a record may be a run starting now.
void remove_stale_folders(const fs::path& base) {
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    if (!dir.filename().string().starts_with(kFolderStem)) continue;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    std::ifstream owner(dir / PrivateFolder::kOwnerFile);
    std::string identity;
    if (!owner || !std::getline(owner, identity) || run_alive(identity)) continue;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}

// Written beside and renamed, so that another run never reads half a record.
void record_owner(const fs::path& root) {
  const fs::path part = root / (std::string(PrivateFolder::kOwnerFile) + ".part");
  {
    std::ofstream out(part, std::ios::trunc);
    out << own_identity() << '\n';
  }
  std::error_code ec;
  fs::rename(part, root / PrivateFolder::kOwnerFile, ec);
}

}  // namespace

PrivateFolder::PrivateFolder() {
  const fs::path base = temp_base();
  remove_stale_folders(base);
  // Resolved once, so that confinement compares real paths even when TMPDIR is a link.
  root_ = fs::canonical(make_temp_dir(base, kFolderStem));
  record_owner(root_);
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() noexcept {
  if (removed_) return;
  removed_ = true;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path PrivateFolder::fresh_subfolder() const { return make_temp_dir(root_, ""); }

std::optional<fs::path> PrivateFolder::confine(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return resolve_inside(root_, fs::path(std::string(path)));
}

}  // namespace kalvo::server
