// Replacing the executables of a real install folder with those staged from a real package:
// all or none. A target that cannot be replaced refuses before anything is renamed; a rename
// that fails midway puts back every executable renamed before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "updater/harness/tools.hpp"
#include "updater/install.hpp"
#include "updater/package.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace {

using namespace test::updater;
namespace fs = std::filesystem;

const std::vector<std::string> kExecutables = {"velmo-kalvo", "kalvo", "kalvo-serve"};

class InstallReplacement : public ::testing::Test {
 protected:
  InstallReplacement() {
    settings_.install_dir = install_.path();
    settings_.executables = kExecutables;
  }

  // The folder's files and their contents (a folder shows as "<folder>").
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> out;
    for (const auto& name : list_dir(install_.path()))
      out[name] = fs::is_directory(install_ / name) ? "<folder>" : read_file(install_ / name);
    return out;
  }

  std::vector<StagedExecutable> stage(const std::vector<std::string>& names) {
    std::vector<TarEntry> entries;
    for (const auto& n : names) entries.push_back({n, "new " + n});
    write_tar_gz(work_ / "package.tar.gz", entries);
    return stage_package(work_ / "package.tar.gz", settings_);
  }

  TempDir work_, install_;
  Settings settings_;
};

TEST_F(InstallReplacement, ReplacesEveryExecutableAndKeepsNoSecondName) {
  for (const auto& n : {"velmo-kalvo", "kalvo"}) write_file(install_ / n, "old", 0755);
  auto staged = stage(kExecutables);  // kalvo-serve was not installed before
  replace_executables(staged);
  staged.clear();
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"kalvo", "new kalvo"},
                                                            {"kalvo-serve", "new kalvo-serve"},
                                                            {"velmo-kalvo", "new velmo-kalvo"}}));
}

TEST_F(InstallReplacement, AFailureLeavesEveryExecutableAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;  // the old files; the others are absent
    // Breaks the install once staged (the staged files are in package order).
    std::function<void(std::vector<StagedExecutable>&)> break_it;
    std::string text;  // after "Instalação da atualização falhou: INSTALL_DIR/"
    bool needs_root = false;
  };
  auto remove_staged = [](size_t i) {
    return [i](std::vector<StagedExecutable>& s) { ::unlink(s[i].file.path().c_str()); };
  };
  const std::vector<Case> cases = {
      {"a target that is a folder (checked before any rename)",
       {"velmo-kalvo", "kalvo-serve"},
       [&](auto&) { fs::create_directory(install_ / "kalvo"); },
       "kalvo é uma pasta"},
      {"the second rename fails", kExecutables, remove_staged(1),
       "kalvo: No such file or directory"},
      {"the last rename fails, after one for a new executable",
       {"velmo-kalvo", "kalvo"},
       remove_staged(2),
       "kalvo-serve: No such file or directory"},
      {"the first rename fails", kExecutables, remove_staged(0),
       "velmo-kalvo: No such file or directory"},
      {"an immutable target", kExecutables,
       [&](auto&) { run("chattr +i " + quote(install_ / "kalvo-serve")); },
       "kalvo-serve: a versão instalada não se guarda (Operation not permitted)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    for (const auto& n : c.installed) write_file(install_ / n, "old " + n, 0755);
    auto staged = stage(kExecutables);
    c.break_it(staged);
    const auto before = contents();
    try {
      replace_executables(staged);
      ADD_FAILURE() << "replaced";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Instalação da atualização falhou: " + install_.path() + "/" + c.text);
    }
    staged.clear();
    auto after = contents();
    auto expected = before;
    // The staged files go with the failed install; nothing else changed.
    for (auto it = expected.begin(); it != expected.end();)
      it = it->first.find("-new-") != std::string::npos ? expected.erase(it) : std::next(it);
    EXPECT_EQ(after, expected);
    ::system(("chattr -i " + quote(install_ / "kalvo-serve") + " 2>/dev/null").c_str());
    fs::remove_all(install_ / "kalvo");
    for (const auto& n : list_dir(install_.path())) fs::remove(install_ / n);
  }
}

// A download or staging killed midway leaves its file; the next install clears what is this
// updater's own and nothing else.
TEST_F(InstallReplacement, StaleFilesOfAnEarlierInstallAreRemoved) {
  const std::vector<std::string> stale = {".velmo-kalvo-update-a1B2c3", ".velmo-kalvo-new-Zz09aQ",
                                          ".kalvo-new-000000", ".kalvo-serve-new-abcdef",
                                          ".velmo-kalvo-old-QWERTY"};
  const std::vector<std::string> kept = {
      "velmo-kalvo",
      ".velmo-kalvo-update-a1B2c",    // too short
      ".velmo-kalvo-update-a1B2c3d",  // too long
      ".velmo-kalvo-update-a1B2_3",   // not a temporary name's letter
      ".other-new-abcdef",            // not one of the executables
      "velmo-kalvo-new-abcdef",       // no leading dot
      ".velmo-kalvo-update.abcdef",
      ".velmo-kalvo-update-link00",  // a symbolic link
      ".kalvo-new-folder"};          // a folder
  for (const auto& n : stale) write_file(install_ / n, std::string(1000, 'x'));
  for (const auto& n : kept) {
    if (n == ".velmo-kalvo-update-link00")
      fs::create_symlink(work_ / "target", install_ / n);
    else if (n == ".kalvo-new-folder")
      fs::create_directory(install_ / n);
    else
      write_file(install_ / n, "mine");
  }
  write_file(work_ / "target", "outside");
  auto expected = kept;
  if (::geteuid() == 0) {  // root can give one to another user, whose it then stays
    write_file(install_ / ".velmo-kalvo-update-nobody", "theirs");
    ASSERT_EQ(::chown((install_ / ".velmo-kalvo-update-nobody").c_str(), 65534, 65534), 0);
    expected.push_back(".velmo-kalvo-update-nobody");
  }
  remove_stale_files(settings_);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_dir(install_.path()), expected);
  EXPECT_EQ(read_file(work_ / "target"), "outside");
}

}  // namespace
}  // namespace kalvo::updater
