// The whole update road against a real HTTPS server on 127.0.0.1, real certificates made by
// openssl and real signatures made by minisign: check, download, verify, install by rename.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "updater/bridge_json.hpp"
#include "updater/harness/tools.hpp"
#include "updater/harness/update_server.hpp"
#include "updater/session.hpp"
#include "updater/update_error.hpp"
#include "updater/updater.hpp"

namespace kalvo::updater {
namespace {

using namespace test::updater;
using ::testing::HasSubstr;

constexpr const char* kCurrent = "2.0.6";
constexpr const char* kCheckPath = "/api/kalvo/v1/update/linux/x86_64/2.0.6";

// What the server offers: a description and the package it points to, each part open to a
// test's tampering.
struct Offer {
  std::string version = "2.0.7";
  std::string file;               // default velmo-kalvo-VERSION-linux-x86_64.tar.gz
  std::vector<TarEntry> entries;  // default: velmo-kalvo printing VERSION
  std::string comment;            // default "version:VERSION target:linux arch:x86_64 file:FILE"
  const KeyPair* key = nullptr;   // default: the configured key
  bool legacy = false;
  bool declare_size = true;
  std::optional<uint64_t> size;  // declared size; default the package's own
  std::string package_bytes;     // replaces the built package when set
  std::string url;               // default the server's /pkg/FILE
  std::function<void(std::string&)> tamper_package, tamper_signature;
  Resource served;          // how the package is sent (body filled in)
  std::string description;  // replaces the whole description when set
  bool publish = true;      // false: the case has set the server's answer itself
};

struct Material {
  TempDir dir;
  Pki pki = make_pki(dir.path(), "trusted");
  Pki rogue = make_pki(dir.path(), "rogue");
  KeyPair key = make_key_pair(dir.path(), "release");
  KeyPair other_key = make_key_pair(dir.path(), "other");
  UpdateServer server{pki.server_cert, pki.server_key};
  UpdateServer rogue_server{rogue.server_cert, rogue.server_key};
};

std::string capture(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

class UpdateFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    material_ = new Material();
  }
  static void TearDownTestSuite() {
    delete material_;
    material_ = nullptr;
  }

  UpdateFlow() {
    ::chmod(install_.path().c_str(), 0755);
    write_file(exe(), version_script(kCurrent), 0755);
    settings_.endpoint = m().server.url(
        "/api/kalvo/v1/update/{{target}}/{{arch}}/{{current_version}}?channel=stable");
    settings_.public_key = m().key.public_base64;
    settings_.install_dir = install_.path();
    settings_.executables = {"velmo-kalvo"};
    settings_.ca_file = m().pki.ca_cert;
    settings_.connect_timeout = std::chrono::seconds(5);
    settings_.check_timeout = std::chrono::seconds(10);
    settings_.stall_timeout = std::chrono::seconds(1);
  }

  static Material& m() { return *material_; }
  std::string exe() const { return install_ / "velmo-kalvo"; }
  std::string installed_version() const { return capture(exe() + " --version"); }

  // Builds, signs and publishes the offer on the server.
  void publish(Offer o) {
    if (o.file.empty()) o.file = "velmo-kalvo-" + o.version + "-linux-x86_64.tar.gz";
    if (o.entries.empty()) o.entries = {{"velmo-kalvo", version_script(o.version)}};
    if (o.comment.empty())
      o.comment = "version:" + o.version + " target:linux arch:x86_64 file:" + o.file;
    std::string path = work_ / o.file;
    if (o.package_bytes.empty())
      write_tar_gz(path, o.entries);
    else
      write_file(path, o.package_bytes);
    std::string signature = sign(o.key ? *o.key : m().key, path, o.comment, o.legacy);
    std::string bytes = read_file(path);
    uint64_t size = o.size.value_or(bytes.size());
    if (o.tamper_package) o.tamper_package(bytes);
    if (o.tamper_signature) o.tamper_signature(signature);
    o.served.body = bytes;
    m().server.put("/pkg/" + o.file, o.served);

    nlohmann::ordered_json d;
    d["version"] = o.version;
    d["date"] = "2026-01-15T10:00:00Z";
    d["notes"] = "## Novidades\n- **Mais rápido**";
    d["url"] = o.url.empty() ? m().server.url("/pkg/" + o.file) : o.url;
    d["signature"] = signature;
    if (o.declare_size) d["size"] = size;
    Resource answer;
    answer.body = o.description.empty() ? d.dump() : o.description;
    answer.content_type = "application/json";
    m().server.put(kCheckPath, answer);
  }

  void expect_untouched() {
    EXPECT_EQ(list_dir(install_.path()), std::vector<std::string>{"velmo-kalvo"})
        << "a temporary file was left behind";
    EXPECT_EQ(read_file(exe()), version_script(kCurrent));
  }

  static Material* material_;
  TempDir work_, install_;
  Settings settings_;
};

Material* UpdateFlow::material_ = nullptr;

TEST_F(UpdateFlow, ANewerSignedReleaseIsOfferedAndInstalled) {
  struct Case {
    const char* what;
    bool legacy;
    bool declare_size;
    bool leftovers = false;  // files of an earlier install killed midway are in the folder
  };
  for (const Case& c :
       {Case{"prehashed signature", false, true}, Case{"legacy signature", true, true},
        Case{"no declared size", false, false},
        Case{"leftovers of a killed download and staging", false, true, true}}) {
    SCOPED_TRACE(c.what);
    write_file(exe(), version_script(kCurrent), 0755);
    if (c.leftovers)
      for (const char* n : {".velmo-kalvo-update-Xy12Ab", ".velmo-kalvo-new-q9W8e7"})
        write_file(install_ / n, std::string(100000, 'x'), 0600);
    Offer o;
    o.legacy = c.legacy;
    o.declare_size = c.declare_size;
    publish(o);

    auto release = check(settings_, kCurrent);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "2.0.7");
    EXPECT_EQ(release->notes, "## Novidades\n- **Mais rápido**");
    EXPECT_EQ(check_result_json(release).dump(),
              R"({"version":"2.0.7","currentVersion":"2.0.6","date":"2026-01-15T10:00:00Z",)"
              R"("body":"## Novidades\n- **Mais rápido**"})");

    download_and_install(settings_, *release, nullptr);
    EXPECT_EQ(installed_version(), "velmo-kalvo 2.0.7\n");
    EXPECT_EQ(list_dir(install_.path()), std::vector<std::string>{"velmo-kalvo"});
    struct stat st {};
    ASSERT_EQ(::stat(exe().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
}

TEST_F(UpdateFlow, NoUpdateWhenTheServerHasNothingNewer) {
  struct Case {
    const char* what;
    int status;
    std::string body;
  };
  for (const Case& c :
       {Case{"204", 204, ""}, Case{"empty body", 200, ""}, Case{"blank body", 200, " \n"}}) {
    Resource r;
    r.status = c.status;
    r.body = c.body;
    m().server.put(kCheckPath, r);
    EXPECT_EQ(check(settings_, kCurrent), std::nullopt) << c.what;
  }
  for (const char* version : {"2.0.6", "2.0.5", "1.9.9", "2.0.6+rebuild", "2.0.7-rc.1"}) {
    Offer o;
    o.version = version;
    publish(o);
    // 2.0.7-rc.1 is newer than 2.0.6; every other one is the running release or older.
    if (std::string(version) == "2.0.7-rc.1")
      EXPECT_TRUE(check(settings_, kCurrent).has_value());
    else
      EXPECT_EQ(check(settings_, kCurrent), std::nullopt) << version;
  }
  EXPECT_EQ(check_result_json(std::nullopt).dump(), "null");
}

TEST_F(UpdateFlow, WithoutAnEndpointUpdatesAreNotConfigured) {
  settings_.endpoint.clear();
  try {
    check(settings_, kCurrent);
    FAIL() << "a check without an endpoint succeeded";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(),
                 "Atualizações não configuradas: esta versão não tem servidor de atualizações");
  }
}

// Every way a hostile network or server could make us install something else: each is
// refused with its text, the old executable stays and no temporary file is left.
TEST_F(UpdateFlow, RefusesWhatIsNotTheSignedNewerRelease) {
  enum class Stage { Check, Install };
  struct Case {
    const char* what;
    std::function<void(Offer&, Settings&)> prepare;
    Stage stage;
    std::string text;
  };
  auto flip_middle_byte = [](std::string& b) { b[b.size() / 2] ^= 0x01; };
  // The package published under `file` (the default when empty), signed with `comment`.
  auto signed_as = [](std::string file, std::string comment) {
    return [=](Offer& o, Settings&) {
      if (!file.empty()) o.file = file;
      o.comment = comment;
    };
  };
  const std::vector<Case> cases = {
      {"bad signature (package changed after signing)",
       [&](Offer& o, Settings&) { o.tamper_package = flip_middle_byte; }, Stage::Install,
       "Assinatura da atualização inválida: a assinatura não corresponde ao pacote"},
      {"bad signature (legacy form)",
       [&](Offer& o, Settings&) {
         o.legacy = true;
         o.tamper_package = flip_middle_byte;
       },
       Stage::Install, "a assinatura não corresponde ao pacote"},
      {"signed by another key", [&](Offer& o, Settings&) { o.key = &m().other_key; }, Stage::Check,
       "Assinatura da atualização inválida: assinada pela chave "},
      {"tampered trusted comment",
       [&](Offer& o, Settings&) {
         o.tamper_signature = [](std::string& s) {
           s.replace(s.find("version:2.0.7"), 13, "version:2.0.8");
         };
       },
       Stage::Check,
       "Assinatura da atualização inválida: o comentário de confiança não tem assinatura válida"},
      {"trusted comment names another version",
       [&](Offer& o, Settings&) {
         o.comment = "version:2.0.5 file:velmo-kalvo-2.0.7-linux-x86_64.tar.gz";
       },
       Stage::Check,
       "Assinatura da atualização inválida: o comentário de confiança indica a versão 2.0.5, não "
       "2.0.7"},
      {"trusted comment names another file",
       [&](Offer& o, Settings&) {
         o.comment = "version:2.0.7 target:linux arch:x86_64 file:velmo-kalvo-2.0.5.tar.gz";
       },
       Stage::Check,
       "o comentário de confiança indica o ficheiro velmo-kalvo-2.0.5.tar.gz, não "
       "velmo-kalvo-2.0.7-linux-x86_64.tar.gz"},
      {"default trusted comment (no version)",
       [&](Offer& o, Settings&) { o.comment = "timestamp:1700000000 file:x hashed"; }, Stage::Check,
       "o comentário de confiança não indica a versão"},
      {"signed for another processor",
       signed_as(
           "velmo-kalvo-2.0.7-linux-aarch64.tar.gz",
           "version:2.0.7 target:linux arch:aarch64 file:velmo-kalvo-2.0.7-linux-aarch64.tar.gz"),
       Stage::Check,
       "Atualização recusada: a versão 2.0.7 é para linux aarch64 e esta aplicação é para linux "
       "x86_64"},
      {"signed for another system",
       signed_as(
           "velmo-kalvo-2.0.7-windows-x86_64.tar.gz",
           "version:2.0.7 target:windows arch:x86_64 file:velmo-kalvo-2.0.7-windows-x86_64.tar.gz"),
       Stage::Check,
       "Atualização recusada: a versão 2.0.7 é para windows x86_64 e esta aplicação é para linux "
       "x86_64"},
      {"platform only in the signed file name",
       signed_as("velmo-kalvo-2.0.7-linux-aarch64.tar.gz",
                 "version:2.0.7 file:velmo-kalvo-2.0.7-linux-aarch64.tar.gz"),
       Stage::Check,
       "Assinatura da atualização inválida: o comentário de confiança não indica o sistema"},
      {"no platform at all", signed_as("anything.tar.gz", "version:2.0.7 file:anything.tar.gz"),
       Stage::Check, "o comentário de confiança não indica o sistema"},
      {"system and processor run together",
       signed_as("",
                 "version:2.0.7 target:linux-x86_64 file:velmo-kalvo-2.0.7-linux-x86_64.tar.gz"),
       Stage::Check, "o comentário de confiança não indica a arquitetura"},
      {"processor inside another word",
       signed_as(
           "", "version:2.0.7 target:linux file:velmo-kalvo-2.0.7-linux-x86_64.tar.gz#arch:x86_64"),
       Stage::Check, "o comentário de confiança não indica a arquitetura"},
      {"package larger than its declared size, sent without a length",
       [&](Offer& o, Settings&) {
         o.size = 100;
         o.served.chunked = true;
       },
       Stage::Install,
       "Transferência da atualização falhou: o pacote é maior do que o tamanho declarado (100 "
       "bytes)"},
      {"package larger than its declared size, as the server announces",
       [&](Offer& o, Settings&) { o.size = 100; }, Stage::Install,
       "Transferência da atualização falhou: o servidor anuncia "},
      {"package shorter than its declared size", [&](Offer& o, Settings&) { o.size = 1 << 20; },
       Stage::Install, "Transferência da atualização falhou: pacote incompleto: recebidos "},
      {"package over the cap, no declared size",
       [&](Offer& o, Settings& s) {
         o.declare_size = false;
         o.served.chunked = true;
         s.max_package_bytes = 100;
       },
       Stage::Install, "Transferência da atualização falhou: o pacote passa o limite de 100 bytes"},
      {"http:// package URL",
       [&](Offer& o, Settings&) {
         o.url = "http://127.0.0.1:" + std::to_string(m().server.port()) + "/pkg/x.tar.gz";
       },
       Stage::Check, "Descrição da versão inválida: o pacote não é servido por https: http://"},
      {"redirect to http://",
       [&](Offer& o, Settings&) {
         o.served.status = 302;
         o.served.location = "http://127.0.0.1:" + std::to_string(m().server.port()) + "/pkg/x";
       },
       Stage::Install, "Transferência da atualização falhou: "},
      {"http:// endpoint", [&](Offer&, Settings& s) { s.endpoint.replace(0, 5, "http"); },
       Stage::Check, "Verificação de atualizações falhou: o endereço não é https: http://"},
      {"certificate the client does not trust",
       [&](Offer&, Settings& s) { s.ca_file = m().rogue.ca_cert; }, Stage::Check,
       "Verificação de atualizações falhou: SSL certificate problem"},
      {"package server with an untrusted certificate",
       [&](Offer& o, Settings&) {
         o.url = m().rogue_server.url("/pkg/velmo-kalvo-2.0.7-linux-x86_64.tar.gz");
       },
       Stage::Install, "Transferência da atualização falhou: SSL certificate problem"},
      {"server stalls the package",
       [&](Offer& o, Settings&) {
         o.served.piece = 1;
         o.served.stall = true;
       },
       Stage::Install, "Transferência da atualização falhou: Operation too slow"},
      {"server stalls the check",
       [&](Offer& o, Settings&) {
         Resource r;
         r.stall = true;
         m().server.put(kCheckPath, r);
         o.publish = false;
       },
       Stage::Check, "Verificação de atualizações falhou: Operation too slow"},
      {"server error on the check",
       [&](Offer& o, Settings&) {
         Resource r;
         r.status = 500;
         m().server.put(kCheckPath, r);
         o.publish = false;
       },
       Stage::Check, "Verificação de atualizações falhou: The requested URL returned error: 500"},
      {"description that is not JSON",
       [&](Offer& o, Settings&) { o.description = "<html>hello</html>"; }, Stage::Check,
       "Descrição da versão inválida: não é JSON"},
      {"description without a signature",
       [&](Offer& o, Settings&) { o.description = R"({"version":"2.0.7","url":"https://x/y"})"; },
       Stage::Check, "Descrição da versão inválida: falta o campo 'signature'"},
      {"description over the cap", [&](Offer&, Settings& s) { s.max_description_bytes = 64; },
       Stage::Check, "Verificação de atualizações falhou: a resposta passa o limite de 64 bytes"},
      {"signed package holding a symbolic link",
       [&](Offer& o, Settings&) {
         o.entries = {{"velmo-kalvo", "", TarEntry::Kind::Symlink, "/bin/sh"}};
       },
       Stage::Install, "Pacote de atualização inválido: a entrada 'velmo-kalvo' é uma ligação"},
      {"signed package holding another file",
       [&](Offer& o, Settings&) {
         o.entries = {{"../velmo-kalvo", version_script("2.0.7")}};
       },
       Stage::Install, "Pacote de atualização inválido: a entrada '../velmo-kalvo' sai da pasta"},
      {"signed file that is not a package",
       [&](Offer& o, Settings&) { o.package_bytes = "#!/bin/sh\necho velmo-kalvo 2.0.7\n"; },
       Stage::Install, "Pacote de atualização inválido: "},
      {"signed plain tar",
       [&](Offer& o, Settings&) {
         write_tar_gz(work_ / "plain.tar.gz", {{"velmo-kalvo", version_script("2.0.7")}});
         run("gzip -dc <" + quote(work_ / "plain.tar.gz") + " >" + quote(work_ / "plain.tar"));
         o.package_bytes = read_file(work_ / "plain.tar");
       },
       Stage::Install,
       "Pacote de atualização inválido: não é um tar.gz: não está comprimido com gzip"},
      {"signed package of two gzip members",
       [&](Offer& o, Settings&) {
         write_tar_gz(work_ / "one.tar.gz", {{"velmo-kalvo", version_script("2.0.7")}});
         o.package_bytes = read_file(work_ / "one.tar.gz") + read_file(work_ / "one.tar.gz");
       },
       Stage::Install, "Pacote de atualização inválido: tem mais de um membro gzip"},
      {"public key not configured", [&](Offer&, Settings& s) { s.public_key.clear(); },
       Stage::Check, "Chave pública de atualização inválida: nenhuma chave configurada"},
  };
  const Settings base = settings_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings_ = base;
    Offer o;
    c.prepare(o, settings_);
    if (o.publish) publish(o);
    std::string got;
    try {
      auto release = check(settings_, kCurrent);
      ASSERT_EQ(c.stage, Stage::Install) << "the check passed";
      ASSERT_TRUE(release.has_value());
      download_and_install(settings_, *release, nullptr);
      ADD_FAILURE() << "installed";
    } catch (const UpdateError& e) {
      got = e.what();
    }
    EXPECT_THAT(got, HasSubstr(c.text));
    expect_untouched();
    EXPECT_EQ(installed_version(), "velmo-kalvo 2.0.6\n");
  }
}

// The install does not rely on the check: a release handed to it directly is checked again.
TEST_F(UpdateFlow, AnInstallChecksTheReleaseAgain) {
  publish(Offer{});
  auto release = check(settings_, kCurrent);
  ASSERT_TRUE(release.has_value());
  struct Case {
    const char* what;
    std::function<void(Release&)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"running the same version", [](Release& r) { r.current_version = "2.0.7"; },
       "Atualização recusada: a versão 2.0.7 não é mais recente do que a instalada (2.0.7)"},
      {"running a newer version", [](Release& r) { r.current_version = "2.0.8"; },
       "Atualização recusada: a versão 2.0.7 não é mais recente do que a instalada (2.0.8)"},
      {"relabelled as another version", [](Release& r) { r.version = "2.0.9"; },
       "o comentário de confiança indica a versão 2.0.7, não 2.0.9"},
      {"http:// URL", [](Release& r) { r.url.replace(0, 5, "http"); },
       "Transferência da atualização falhou: o pacote não é servido por https: http://"},
      {"signed again for another processor",
       [&](Release& r) {
         const std::string name = "velmo-kalvo-2.0.7-linux-x86_64.tar.gz";
         r.signature =
             sign(m().key, work_ / name, "version:2.0.7 target:linux arch:aarch64 file:" + name);
       },
       "Atualização recusada: a versão 2.0.7 é para linux aarch64 e esta aplicação é para linux "
       "x86_64"},
  };
  for (const auto& c : cases) {
    Release changed = *release;
    c.change(changed);
    try {
      download_and_install(settings_, changed, nullptr);
      ADD_FAILURE() << "installed: " << c.what;
    } catch (const UpdateError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.text)) << c.what;
    }
  }
  expect_untouched();
}

// A progress callback that throws (the page has gone) stops the download cleanly.
TEST_F(UpdateFlow, AFailingProgressCallbackStopsTheDownload) {
  publish(Offer{});
  auto release = check(settings_, kCurrent);
  ASSERT_TRUE(release.has_value());
  try {
    download_and_install(settings_, *release, [](const DownloadEvent&) {
      throw std::runtime_error("the page has gone");
    });
    ADD_FAILURE() << "installed";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "Transferência da atualização falhou: the page has gone");
  }
  expect_untouched();
}

// Run as another user when we are root: the folder is root's, as /usr/bin is.
TEST_F(UpdateFlow, AnInstallFolderThatIsNotWritableChangesNothing) {
  publish(Offer{});
  auto release = check(settings_, kCurrent);
  ASSERT_TRUE(release.has_value());
  std::string text;
  if (::geteuid() == 0) {
    ::chmod(install_.path().c_str(), 0755);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      std::string out = "no error";
      if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
        try {
          download_and_install(settings_, *release, nullptr);
        } catch (const UpdateError& e) {
          out = e.what();
        }
      } else {
        out = "setuid failed";
      }
      ssize_t ignored = ::write(fds[1], out.data(), out.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(fds[1]);
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
  } else {
    ::chmod(install_.path().c_str(), 0555);
    try {
      download_and_install(settings_, *release, nullptr);
    } catch (const UpdateError& e) {
      text = e.what();
    }
    ::chmod(install_.path().c_str(), 0755);
  }
  EXPECT_EQ(text, "Não é possível instalar a atualização em " + install_.path() +
                      " (Permission denied): a aplicação foi instalada pelo gestor de pacotes; "
                      "atualize-a através dele (por exemplo, apt)");
  expect_untouched();
}

// Root may write anywhere, but a file the package manager installed stays its own.
TEST_F(UpdateFlow, AnExecutableThePackageManagerInstalledIsNotReplaced) {
  publish(Offer{});
  auto release = check(settings_, kCurrent);
  ASSERT_TRUE(release.has_value());
  const std::string list = work_ / "velmo-kalvo.list";
  write_file(list, "/.\n" + install_.path() + "\n" + exe() + "\n", 0644);
  settings_.package_file_lists = {work_ / "absent.list", list};
  std::string text;
  try {
    download_and_install(settings_, *release, nullptr);
  } catch (const UpdateError& e) {
    text = e.what();
  }
  EXPECT_EQ(text, "Não é possível instalar a atualização em " + install_.path() + " (" + exe() +
                      " pertence a um pacote): a aplicação foi instalada pelo gestor de pacotes; "
                      "atualize-a através dele (por exemplo, apt)");
  expect_untouched();
}

// scripts/release writes the format this updater reads: its package and description, served
// as they are, install.
TEST_F(UpdateFlow, WhatTheReleaseScriptWritesInstalls) {
  TempDir bin, out;
  write_file(bin / "velmo-kalvo", version_script("2.0.8"), 0755);
  write_file(work_ / "notes.md", "## Novidades\n- Correções\n");
  const std::string script = quote(std::string(KALVO_SOURCE_DIR) + "/scripts/release") + " --key " +
                             quote(m().key.secret_file) + " --pub " + quote(m().key.public_file) +
                             " --url-base " + quote(m().server.url("/files")) + " --bin-dir " +
                             quote(bin.path()) + " --out " + quote(out.path()) + " --notes " +
                             quote(work_ / "notes.md") + " --version ";
  // A version the updater would refuse is never published.
  EXPECT_THROW(run(script + "02.0.8"), std::runtime_error);
  run(script + "2.0.8");
  const std::string name = "velmo-kalvo-2.0.8-linux-" + settings_.arch;
  Resource package, description;
  package.body = read_file(out / (name + ".tar.gz"));
  description.body = read_file(out / (name + ".json"));
  m().server.put("/files/" + name + ".tar.gz", package);
  m().server.put(kCheckPath, description);
  EXPECT_THAT(description.body, HasSubstr("trusted comment: version:2.0.8 target:linux arch:" +
                                          settings_.arch + " file:" + name + ".tar.gz"));

  auto release = check(settings_, kCurrent);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->version, "2.0.8");
  EXPECT_EQ(release->notes, "## Novidades\n- Correções\n");
  EXPECT_EQ(release->size, package.body.size());
  download_and_install(settings_, *release, nullptr);
  EXPECT_EQ(installed_version(), "velmo-kalvo 2.0.8\n");

  // The value it prints for -DKALVO_UPDATE_PUBKEY is the one the updater is configured with.
  EXPECT_EQ(capture(quote(std::string(KALVO_SOURCE_DIR) + "/scripts/release") +
                    " --pubkey-setting " + quote(m().key.public_file)),
            m().key.public_base64 + "\n");
}

// The bridge's side: the page gets JSON, and installs only what this host's check found.
TEST_F(UpdateFlow, ASessionInstallsWhatItsOwnCheckFound) {
  UpdateSession session(settings_, kCurrent);
  try {
    session.install_pending(nullptr);
    ADD_FAILURE() << "installed without a check";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "Nenhuma atualização pendente: procure atualizações primeiro");
  }
  publish(Offer{});
  nlohmann::ordered_json found = session.check_for_page();
  EXPECT_EQ(found["version"], "2.0.7");
  EXPECT_EQ(found["currentVersion"], "2.0.6");

  std::vector<nlohmann::ordered_json> events;
  session.install_pending([&](const nlohmann::ordered_json& e) { events.push_back(e); });
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_TRUE(events.front()["contentLength"].is_number_unsigned());
  EXPECT_EQ(events[1]["event"], "Progress");
  EXPECT_EQ(events.back().dump(), R"({"event":"Finished"})");
  EXPECT_EQ(installed_version(), "velmo-kalvo 2.0.7\n");
  EXPECT_EQ(session.restart_executable(), exe());
}

TEST_F(UpdateFlow, ASessionRunsOneInstallAtATime) {
  Offer o;
  o.served.piece = 1;
  o.served.stall = true;
  publish(o);
  UpdateSession session(settings_, kCurrent);
  ASSERT_FALSE(session.check_for_page().is_null());
  std::promise<void> started;
  std::thread first([&] {
    bool once = false;
    EXPECT_THROW(session.install_pending([&](const nlohmann::ordered_json&) {
      if (!std::exchange(once, true)) started.set_value();
    }),
                 UpdateError);
  });
  started.get_future().wait();
  try {
    session.install_pending(nullptr);
    ADD_FAILURE() << "a second install ran";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.what(), "Já está a ser instalada uma atualização");
  }
  first.join();
  expect_untouched();

  // Another process installing into the same folder holds it (and its files stay).
  int held = ::open(install_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  write_file(install_ / ".velmo-kalvo-update-Xy12Ab", "another install's download", 0600);
  publish(Offer{});
  auto release = check(settings_, kCurrent);
  ASSERT_TRUE(release.has_value());
  try {
    download_and_install(settings_, *release, nullptr);
    ADD_FAILURE() << "installed while another install held the folder";
  } catch (const UpdateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Já está a ser instalada uma atualização em " + install_.path());
  }
  EXPECT_EQ(read_file(install_ / ".velmo-kalvo-update-Xy12Ab"), "another install's download");
  ::close(held);
  ::unlink((install_ / ".velmo-kalvo-update-Xy12Ab").c_str());
  expect_untouched();
}

TEST(UpdateBuildSettings, WithoutDeploymentSettingsUpdatesAreNotConfigured) {
  Settings s = build_settings();
  EXPECT_EQ(s.endpoint, "");
  EXPECT_EQ(s.install_dir, running_executable_dir());
  EXPECT_FALSE(s.install_dir.empty());
  EXPECT_EQ(restart_executable(s), s.install_dir + "/velmo-kalvo");
  EXPECT_THROW(check(s, "2.0.6"), UpdateError);
  // A silent server trips the stall rule before the whole check's limit, so the user reads
  // "Operation too slow. Less than 1024 bytes/sec transferred the last 20 seconds".
  EXPECT_LT(s.stall_timeout, s.check_timeout);
}

// A package of exactly `size` bytes: incompressible content, adjusted until the archive fits
// (each content byte adds about one compressed byte).
std::vector<TarEntry> entries_of_package_size(const std::string& scratch, uint64_t size) {
  std::mt19937 rng(7);
  std::string noise(size, '\0');
  for (auto& ch : noise) ch = char(rng());
  const std::string head = version_script("2.0.7") + "exit 0\n";
  int64_t content = int64_t(size) - 2048;
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::vector<TarEntry> entries{{"velmo-kalvo", head + noise.substr(0, size_t(content))}};
    write_tar_gz(scratch, entries);
    int64_t diff = int64_t(size) - int64_t(read_file(scratch).size());
    if (diff == 0) return entries;
    content += attempt < 16 ? diff : (diff > 0 ? 1 : -1);
  }
  throw std::runtime_error("could not make a package of the exact size");
}

TEST_F(UpdateFlow, ProgressReportsStartedPiecesAndFinished) {
  constexpr uint64_t kSize = 2'000'000;
  auto entries = entries_of_package_size(work_ / "sizing.tar.gz", kSize);
  struct Case {
    const char* what;
    bool declare_size;
    bool chunked;
    std::optional<uint64_t> started;
  };
  for (const Case& c : {Case{"declared size", true, false, kSize},
                        Case{"the server's Content-Length", false, false, kSize},
                        Case{"no size known", false, true, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    write_file(exe(), version_script(kCurrent), 0755);
    Offer o;
    o.entries = entries;
    o.declare_size = c.declare_size;
    o.served.piece = 500'000;
    o.served.chunked = c.chunked;
    publish(o);
    auto release = check(settings_, kCurrent);
    ASSERT_TRUE(release.has_value());

    std::vector<DownloadEvent> events;
    download_and_install(settings_, *release, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<Started>(events.front()));
    EXPECT_EQ(std::get<Started>(events.front()).content_length, c.started);
    EXPECT_TRUE(std::holds_alternative<Finished>(events.back()));
    uint64_t sum = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_TRUE(std::holds_alternative<Progress>(events[i])) << "event " << i;
      sum += std::get<Progress>(events[i]).chunk_length;
    }
    EXPECT_EQ(sum, kSize);
    EXPECT_EQ(installed_version(), "velmo-kalvo 2.0.7\n");
  }
  EXPECT_EQ(event_json(Started{kSize}).dump(), R"({"event":"Started","contentLength":2000000})");
  EXPECT_EQ(event_json(Started{}).dump(), R"({"event":"Started","contentLength":null})");
  EXPECT_EQ(event_json(Progress{500000}).dump(), R"({"event":"Progress","chunkLength":500000})");
  EXPECT_EQ(event_json(Finished{}).dump(), R"({"event":"Finished"})");
}

}  // namespace
}  // namespace kalvo::updater
