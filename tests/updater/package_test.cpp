// The package reader on archives made with libarchive: only regular files named as the
// application's executables, at the top of the archive, are staged; anything else refuses
// the whole package and leaves nothing in the install folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/harness/tools.hpp"
#include "updater/package.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace {

using test::updater::list_dir;
using test::updater::quote;
using test::updater::read_file;
using test::updater::run;
using test::updater::TarEntry;
using test::updater::TempDir;
using test::updater::write_file;
using test::updater::write_tar_gz;
using Kind = TarEntry::Kind;

class PackageStaging : public ::testing::Test {
 protected:
  PackageStaging() {
    settings_.install_dir = install_.path();
    settings_.executables = {"velmo-kalvo", "kalvo"};
  }
  std::string package(const std::vector<TarEntry>& entries) {
    std::string path = work_ / "package.tar.gz";
    write_tar_gz(path, entries);
    return path;
  }
  TempDir work_, install_;
  Settings settings_;
};

TEST_F(PackageStaging, StagesTheExecutablesBesideTheirTargets) {
  auto staged =
      stage_package(package({{"velmo-kalvo", "new shell"}, {"./kalvo", "new cli"}}), settings_);
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(staged[0].target, install_ / "velmo-kalvo");
  EXPECT_EQ(staged[1].target, install_ / "kalvo");
  EXPECT_EQ(read_file(staged[0].file.path()), "new shell");
  EXPECT_EQ(read_file(staged[1].file.path()), "new cli");
  EXPECT_EQ(list_dir(install_.path()).size(), 2u);
  staged.clear();
  EXPECT_TRUE(list_dir(install_.path()).empty()) << "unused staged files are removed";
}

TEST_F(PackageStaging, RefusesEverythingButTheNamedExecutables) {
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"absolute path", {{"/usr/bin/velmo-kalvo", "x"}}, "tem um caminho absoluto"},
      {"parent folder", {{"../velmo-kalvo", "x"}}, "sai da pasta do pacote"},
      {"inner parent folder", {{"bin/../../velmo-kalvo", "x"}}, "sai da pasta do pacote"},
      {"sub-folder", {{"bin/velmo-kalvo", "x"}}, "não é um dos executáveis"},
      {"other name", {{"velmo-kalvo", "x"}, {"libevil.so", "x"}}, "'libevil.so' não é um dos"},
      {"symbolic link", {{"velmo-kalvo", "", Kind::Symlink, "/bin/sh"}}, "ligação simbólica"},
      {"hard link", {{"kalvo", "x"}, {"velmo-kalvo", "", Kind::Hardlink, "kalvo"}}, "hard link"},
      {"device", {{"velmo-kalvo", "", Kind::CharDevice}}, "é um dispositivo"},
      {"directory", {{"velmo-kalvo", "", Kind::Directory}}, "é uma pasta"},
      {"twice", {{"velmo-kalvo", "a"}, {"./velmo-kalvo", "b"}}, "aparece duas vezes"},
      {"empty", {}, "não contém nenhum executável"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      stage_package(package(c.entries), settings_);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Pacote de atualização inválido: "));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.text));
    }
    EXPECT_TRUE(list_dir(install_.path()).empty());
  }
}

TEST_F(PackageStaging, RefusesAnOversizedEntryAndWhatIsNotATarGz) {
  settings_.max_executable_bytes = 1000;
  EXPECT_THROW(stage_package(package({{"velmo-kalvo", std::string(1001, 'x')}}), settings_),
               UpdateError);
  std::string junk = work_ / "junk.tar.gz";
  write_file(junk, "\x1f\x8b this is not gzip data at all");
  EXPECT_THROW(stage_package(junk, settings_), UpdateError);
  EXPECT_TRUE(list_dir(install_.path()).empty());
}

// The package is exactly one gzip stream holding the tar: libarchive alone would also take a
// plain tar, a second member and bytes after the stream.
TEST_F(PackageStaging, RefusesWhatIsNotExactlyOneGzipStreamOfATar) {
  const std::string good = package({{"velmo-kalvo", "new shell"}});
  const std::string bytes = read_file(good);
  run("gzip -dc <" + quote(good) + " >" + quote(work_ / "plain.tar"));
  run("gzip -9nc <" + quote(good) + " >" + quote(work_ / "twice.gz"));
  write_file(work_ / "script", "#!/bin/sh\necho velmo-kalvo 2.0.7\n");
  run("gzip -9nc <" + quote(work_ / "script") + " >" + quote(work_ / "script.gz"));
  std::string bad_crc = bytes;
  bad_crc[bad_crc.size() - 8] ^= 0x01;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain tar", read_file(work_ / "plain.tar"),
       "não é um tar.gz: não está comprimido com gzip"},
      {"bytes after the stream", bytes + "trailing", "tem 8 bytes depois dos dados gzip"},
      {"zeros after the stream", bytes + std::string(512, '\0'),
       "tem 512 bytes depois dos dados gzip"},
      {"two members", bytes + bytes, "tem mais de um membro gzip"},
      {"stream cut short", bytes.substr(0, bytes.size() - 4),
       "os dados gzip acabam antes do fim do fluxo"},
      {"wrong checksum", bad_crc, "os dados gzip estão danificados: incorrect data check"},
      {"gzip of a tar.gz", read_file(work_ / "twice.gz"),
       "não é um tar.gz: Unrecognized archive format"},
      {"gzip of a script", read_file(work_ / "script.gz"),
       "não é um tar.gz: Unrecognized archive format"},
      {"empty file", "", "não é um tar.gz: não está comprimido com gzip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(work_ / "case.tar.gz", c.bytes);
    try {
      stage_package(work_ / "case.tar.gz", settings_);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), "Pacote de atualização inválido: " + c.text);
    }
    EXPECT_TRUE(list_dir(install_.path()).empty());
  }
  EXPECT_EQ(stage_package(good, settings_).size(), 1u) << "the package itself stages";
}

}  // namespace
}  // namespace kalvo::updater
