#pragma once

// Throw-away material for the updater tests, made with the real tools: a temporary folder,
// a test CA and a server certificate for 127.0.0.1 (openssl), minisign key pairs and
// signatures (minisign), and tar.gz packages (libarchive).

#include <string>
#include <vector>

namespace kalvo::test::updater {

// A fresh folder removed with everything in it when this goes away.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; throws with its output when it fails.
void run(const std::string& command);
std::string quote(const std::string& text);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, int mode = 0644);
// Names in a folder (dot files too), sorted.
std::vector<std::string> list_dir(const std::string& path);

// A CA and a certificate for 127.0.0.1 signed by it, in `dir`.
struct Pki {
  std::string ca_cert, server_cert, server_key;
};
Pki make_pki(const std::string& dir, const std::string& name);

// A minisign key pair without password in `dir`.
struct KeyPair {
  std::string public_file, secret_file;
  std::string public_base64;  // base64 of the public key file, as the updater is configured
};
KeyPair make_key_pair(const std::string& dir, const std::string& name);
// The signature file's text for `file`, with this trusted comment.
std::string sign(const KeyPair& key, const std::string& file, const std::string& trusted_comment,
                 bool legacy = false);

struct TarEntry {
  enum class Kind { File, Directory, Symlink, Hardlink, CharDevice };
  TarEntry(std::string name_, std::string content_ = {}, Kind kind_ = Kind::File,
           std::string link_target_ = {})
      : name(std::move(name_)),
        content(std::move(content_)),
        kind(kind_),
        link_target(std::move(link_target_)) {}
  std::string name;
  std::string content;
  Kind kind = Kind::File;
  std::string link_target;
};
void write_tar_gz(const std::string& path, const std::vector<TarEntry>& entries);

// A script that prints "velmo-kalvo VERSION" for --version.
std::string version_script(const std::string& version);

}  // namespace kalvo::test::updater
