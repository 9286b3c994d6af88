#include "updater/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>

#include "base/log.hpp"
#include "updater/temp_file.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace {

spdlog::logger& updater_log() { return log::target("kalvo_lib::updater"); }

}  // namespace

std::string not_writable_text(const std::string& dir, const std::string& reason) {
  return "Não é possível instalar a atualização em " + dir + " (" + reason +
         "): a aplicação foi instalada pelo gestor de pacotes; atualize-a através dele "
         "(por exemplo, apt)";
}

namespace {

// The first of the executables a package manager's list names, if any.
std::optional<std::string> packaged_executable(const Settings& settings) {
  for (const auto& list_path : settings.package_file_lists) {
    std::ifstream list(list_path);
    for (std::string line; std::getline(list, line);)
      for (const auto& name : settings.executables)
        if (line == settings.install_dir + "/" + name) return line;
  }
  return std::nullopt;
}

}  // namespace

void ensure_install_dir_writable(const Settings& settings) {
  const std::string& dir = settings.install_dir;
  if (dir.empty())
    throw UpdateError("Instalação da atualização falhou: pasta de instalação desconhecida");
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw UpdateError(not_writable_text(dir, TempFile::errno_text(errno)));
  if (auto owned = packaged_executable(settings))
    throw UpdateError(not_writable_text(dir, *owned + " pertence a um pacote"));
}

InstallLock::InstallLock(const std::string& dir) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;  // the writability check has spoken for the folder already
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  int err = errno;
  ::close(fd_);
  fd_ = -1;
  // A folder that cannot be locked at all (some network file systems) installs unlocked.
  if (err == EWOULDBLOCK) throw UpdateError("Já está a ser instalada uma atualização em " + dir);
}

InstallLock::~InstallLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool is_temp_suffix(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// True for a name this updater gives its temporary files: ".STEM-XXXXXX".
bool is_own_temp_name(std::string_view name, const Settings& settings) {
  if (name.size() < 8 || name.front() != '.' || name[name.size() - 7] != '-' ||
      !is_temp_suffix(name.substr(name.size() - 6)))
    return false;
  std::string_view stem = name.substr(1, name.size() - 8);
  if (stem == kDownloadStem) return true;
  for (const auto& exe : settings.executables)
    if (stem == exe + std::string(kStagedSuffix) || stem == exe + std::string(kKeptSuffix))
      return true;
  return false;
}

}  // namespace

void remove_stale_files(const Settings& settings) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(settings.install_dir.c_str()));
  if (!dir) return;
  const int dir_fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_own_temp_name(entry->d_name, settings)) continue;
    struct stat st {};
    // Only a regular file of this user: never a link, a folder or someone else's file.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0)
      updater_log().info("removed {}/{} left by an earlier update", settings.install_dir,
                         entry->d_name);
  }
}

namespace {

[[noreturn]] void install_failed(const std::string& detail) {
  throw UpdateError("Instalação da atualização falhou: " + detail);
}

// A hard link to `target` beside it, named ".NAME-old-XXXXXX": the old file stays whole under
// that name while the new one is renamed over it. "" with `error` set when none can be made.
std::string keep_old_file(const std::string& target, std::string& error) {
  const size_t slash = target.rfind('/');
  static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string kept =
        target.substr(0, slash) + "/." + target.substr(slash + 1) + std::string(kKeptSuffix) + "-";
    for (int i = 0; i < 6; ++i) kept += kChars[rng() % (sizeof kChars - 1)];
    if (::link(target.c_str(), kept.c_str()) == 0) return kept;
    if (errno != EEXIST) {
      error = TempFile::errno_text(errno);
      return {};
    }
  }
  error = TempFile::errno_text(EEXIST);
  return {};
}

}  // namespace

std::string download_folder(const Settings& settings) {
  return settings.download_dir.empty() ? settings.install_dir : settings.download_dir;
}

void install_package(TempFile& package, const Release&, const Settings& settings) {
  std::vector<StagedExecutable> staged = stage_package(package.path(), settings);
  replace_executables(staged);
}

void replace_executables(std::vector<StagedExecutable>& staged) {
  // Every target is checked, and each old file kept by a second name, before anything is
  // renamed: a failure then changes nothing, and one while renaming puts the old files back.
  std::vector<std::string> kept;  // per target: its old file's second name, "" when it had none
  auto drop_kept = [&] {
    for (const auto& k : kept)
      if (!k.empty()) ::unlink(k.c_str());
  };
  auto refuse = [&](const std::string& detail) {
    drop_kept();
    install_failed(detail);
  };
  for (const auto& s : staged) {
    struct stat st {};
    if (::lstat(s.target.c_str(), &st) != 0) {
      if (errno != ENOENT) refuse(s.target + ": " + TempFile::errno_text(errno));
      kept.emplace_back();
      continue;
    }
    if (S_ISDIR(st.st_mode)) refuse(s.target + " é uma pasta");
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      refuse(s.target + " não é um ficheiro normal");
    std::string error;
    std::string k = keep_old_file(s.target, error);
    if (k.empty()) refuse(s.target + ": a versão instalada não se guarda (" + error + ")");
    kept.push_back(std::move(k));
  }

  for (size_t i = 0; i < staged.size(); ++i) {
    if (std::rename(staged[i].file.path().c_str(), staged[i].target.c_str()) == 0) {
      staged[i].file.keep();
      continue;
    }
    std::string text = staged[i].target + ": " + TempFile::errno_text(errno);
    for (size_t j = 0; j < i; ++j) {
      const std::string& target = staged[j].target;
      bool back = kept[j].empty() ? ::unlink(target.c_str()) == 0
                                  : std::rename(kept[j].c_str(), target.c_str()) == 0;
      if (back) {
        kept[j].clear();
      } else {
        text += "; " + target + " não foi reposto (" + TempFile::errno_text(errno) + ")" +
                (kept[j].empty() ? "" : ", a versão anterior está em " + kept[j]);
        kept[j].clear();  // left for the user, and for the next install to clear
      }
    }
    refuse(text);
  }
  drop_kept();
}

}  // namespace kalvo::updater
