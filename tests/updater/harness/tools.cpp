#include "updater/harness/tools.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace kalvo::test::updater {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kalvo-updater-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto& e : fs::recursive_directory_iterator(path_, ec))
    if (e.is_directory(ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void run(const std::string& command) {
  std::string full = command + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(full.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string output;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) output.append(buf.data(), n);
  int status = pclose(pipe.release());
  if (status != 0) throw std::runtime_error("failed: " + command + "\n" + output);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  ::chmod(path.c_str(), mode_t(mode));
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// RSA keys take seconds to make and every test runs in a process of its own: a test run makes
// the material once, in the folder KALVO_TEST_UPDATER_MATERIAL names (the CTest fixture
// UpdaterMaterial does), and each process takes it from there when it is complete.
std::string material_dir(const std::string& dir, const std::vector<std::string>& files) {
  const char* shared = std::getenv("KALVO_TEST_UPDATER_MATERIAL");
  if (!shared || !*shared) return dir;
  std::error_code ec;
  for (const auto& f : files)
    if (!fs::is_regular_file(fs::path(shared) / f, ec)) return dir;
  return shared;
}
}  // namespace

Pki make_pki(const std::string& work_dir, const std::string& name) {
  std::string dir =
      material_dir(work_dir, {name + "-ca.pem", name + "-server.pem", name + "-server.key"});
  Pki p{dir + "/" + name + "-ca.pem", dir + "/" + name + "-server.pem",
        dir + "/" + name + "-server.key"};
  if (dir != work_dir) return p;
  std::string ca_key = dir + "/" + name + "-ca.key", csr = dir + "/" + name + "-server.csr",
              ext = dir + "/" + name + "-ext.cnf";
  write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj " +
      quote("/CN=" + name + " test CA") + " -keyout " + quote(ca_key) + " -out " +
      quote(p.ca_cert));
  run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + quote(p.server_key) +
      " -out " + quote(csr));
  run("openssl x509 -req -days 2 -in " + quote(csr) + " -CA " + quote(p.ca_cert) + " -CAkey " +
      quote(ca_key) + " -CAcreateserial -extfile " + quote(ext) + " -out " + quote(p.server_cert));
  return p;
}

KeyPair make_key_pair(const std::string& work_dir, const std::string& name) {
  std::string dir = material_dir(work_dir, {name + ".pub", name + ".key"});
  KeyPair k{dir + "/" + name + ".pub", dir + "/" + name + ".key", {}};
  if (dir == work_dir)
    run("minisign -G -W -p " + quote(k.public_file) + " -s " + quote(k.secret_file));
  std::string file = read_file(k.public_file);
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::string b64(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(file.data()),
                    file.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);  // the terminating NUL
  k.public_base64 = b64;
  return k;
}

std::string sign(const KeyPair& key, const std::string& file, const std::string& trusted_comment,
                 bool legacy) {
  std::string sig = file + ".minisig";
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quote(key.secret_file) +
      " -t " + quote(trusted_comment) + " -x " + quote(sig) + " -m " + quote(file));
  std::string text = read_file(sig);
  fs::remove(sig);
  return text;
}

void write_tar_gz(const std::string& path, const std::vector<TarEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> ar(archive_write_new(),
                                                             archive_write_free);
  archive_write_add_filter_gzip(ar.get());
  archive_write_set_format_pax_restricted(ar.get());
  if (archive_write_open_filename(ar.get(), path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(ar.get()));
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0755);
        archive_entry_set_size(entry.get(), la_int64_t(e.content.size()));
        break;
      case TarEntry::Kind::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link_target.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.link_target.c_str());
        break;
      case TarEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), 0x0103);
        break;
    }
    if (archive_write_header(ar.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(ar.get()));
    if (!e.content.empty() && e.kind == TarEntry::Kind::File)
      archive_write_data(ar.get(), e.content.data(), e.content.size());
  }
  archive_write_close(ar.get());
}

std::string version_script(const std::string& version) {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'velmo-kalvo " + version + "'; fi\n";
}

}  // namespace kalvo::test::updater
