#include "updater/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "updater/archive_api.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace {

[[noreturn]] void refuse(const std::string& detail) {
  throw UpdateError("Pacote de atualização inválido: " + detail);
}

// The entry's name at the top of the archive, or the reason it is refused.
std::string checked_name(const ArchiveApi& api, archive_entry* entry, const Settings& settings) {
  const char* raw = api.entry_pathname(entry);
  std::string name = raw ? raw : "";
  std::string shown = "'" + name + "'";
  if (name.empty()) refuse("entrada sem nome");
  if (name.front() == '/') refuse("a entrada " + shown + " tem um caminho absoluto");
  if (name == ".." || name.find("../") != std::string::npos ||
      (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
    refuse("a entrada " + shown + " sai da pasta do pacote (..)");
  if (api.entry_hardlink(entry) != nullptr)
    refuse("a entrada " + shown + " é uma ligação (hard link)");
  switch (api.entry_filetype(entry)) {
    case AE_IFREG:
      break;
    case AE_IFLNK:
      refuse("a entrada " + shown + " é uma ligação simbólica");
    case AE_IFDIR:
      refuse("a entrada " + shown + " é uma pasta");
    case AE_IFCHR:
    case AE_IFBLK:
      refuse("a entrada " + shown + " é um dispositivo");
    default:
      refuse("a entrada " + shown + " não é um ficheiro normal");
  }
  if (name.rfind("./", 0) == 0) name.erase(0, 2);
  const auto& names = settings.executables;
  if (std::find(names.begin(), names.end(), name) == names.end())
    refuse("a entrada " + shown + " não é um dos executáveis da aplicação");
  return name;
}

// The package file inflated as exactly one gzip stream: libarchive reads the tar from here, so
// a plain tar, a second gzip member or bytes after the stream (all of which libarchive's own gzip
// filter lets through) are refused.
class GzipStream {
 public:
  explicit GzipStream(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
      refuse("o pacote não se abre: " + TempFile::errno_text(errno));
    file_size_ = uint64_t(st.st_size);
    if (!fill()) refuse(error_);
    if (z_.avail_in < 2 || in_[0] != 0x1f || in_[1] != 0x8b)
      refuse("não é um tar.gz: não está comprimido com gzip");
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) refuse("zlib não inicia");
    initialised_ = true;
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  ~GzipStream() {
    if (initialised_) inflateEnd(&z_);
    if (fd_ >= 0) ::close(fd_);
  }

  // libarchive's read callback: the next inflated bytes, 0 at the stream's end, -1 with the
  // reason kept for reason().
  static la_ssize_t read_callback(archive*, void* self, const void** buffer) {
    return static_cast<GzipStream*>(self)->next(buffer);
  }

  // Once the tar has ended: the rest of the stream (the tar's padding) must inflate cleanly
  // and nothing may follow it.
  void finish() {
    const void* ignored = nullptr;
    la_ssize_t n;
    while ((n = next(&ignored)) > 0) {
    }
    if (n < 0 || !error_.empty()) refuse(error_);
  }

  // Why libarchive stopped: this layer's reason when it has one, else libarchive's with `what`.
  std::string reason(const ArchiveApi& api, archive* ar, const std::string& what) const {
    return error_.empty() ? what + api.error_string(ar) : error_;
  }

 private:
  // Reads more of the file when the input is used up; false with error_ on a read error.
  bool fill() {
    if (z_.avail_in > 0) return true;
    ssize_t n;
    do n = ::read(fd_, in_.data(), in_.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = "o pacote não se lê: " + TempFile::errno_text(errno);
      return false;
    }
    z_.next_in = in_.data();
    z_.avail_in = uInt(n);
    return true;
  }

  la_ssize_t fail(const std::string& text) {
    error_ = text;
    return -1;
  }

  la_ssize_t next(const void** buffer) {
    if (ended_) return 0;
    z_.next_out = out_.data();
    z_.avail_out = uInt(out_.size());
    while (z_.avail_out == out_.size()) {
      if (!fill()) return -1;
      if (z_.avail_in == 0) return fail("os dados gzip acabam antes do fim do fluxo");
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        if (uint64_t used = z_.total_in; used < file_size_) {
          bool member =
              fill() && z_.avail_in >= 2 && z_.next_in[0] == 0x1f && z_.next_in[1] == 0x8b;
          return fail(member ? "tem mais de um membro gzip"
                             : "tem " + std::to_string(file_size_ - used) +
                                   " bytes depois dos dados gzip");
        }
        break;
      }
      if (rc != Z_OK)
        return fail(std::string("os dados gzip estão danificados: ") + (z_.msg ? z_.msg : "?"));
    }
    *buffer = out_.data();
    return la_ssize_t(out_.size() - z_.avail_out);
  }

  int fd_ = -1;
  uint64_t file_size_ = 0;
  z_stream z_{};
  bool initialised_ = false;
  bool ended_ = false;
  std::vector<unsigned char> in_ = std::vector<unsigned char>(1 << 16);
  std::vector<unsigned char> out_ = std::vector<unsigned char>(1 << 16);
  std::string error_;
};

void write_entry(const ArchiveApi& api, archive* ar, const GzipStream& gzip, TempFile& file,
                 const std::string& name, uint64_t max_bytes) {
  uint64_t total = 0;
  char buf[1 << 16];
  for (;;) {
    la_ssize_t n = api.read_data(ar, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) refuse(gzip.reason(api, ar, "'" + name + "' não se lê: "));
    total += uint64_t(n);
    if (total > max_bytes)
      refuse("'" + name + "' tem mais de " + std::to_string(max_bytes) + " bytes");
    if (std::string err = file.write(std::string_view(buf, size_t(n))); !err.empty())
      throw UpdateError("Instalação da atualização falhou: " + err);
  }
  if (::fchmod(file.fd(), 0755) != 0)
    throw UpdateError("Instalação da atualização falhou: " + TempFile::errno_text(errno));
  if (std::string err = file.close(); !err.empty())
    throw UpdateError("Instalação da atualização falhou: " + err);
}

}  // namespace

std::vector<StagedExecutable> stage_package(const std::string& package_path,
                                            const Settings& settings) {
  const ArchiveApi& api = archive_api();
  GzipStream gzip(package_path);
  std::unique_ptr<archive, decltype(&archive_read_free)> ar(api.read_new(), api.read_free);
  if (!ar) refuse("libarchive não inicia");
  api.read_support_format_tar(ar.get());
  if (api.read_open(ar.get(), &gzip, nullptr, &GzipStream::read_callback, nullptr) != ARCHIVE_OK)
    refuse(gzip.reason(api, ar.get(), "não é um tar.gz: "));

  std::vector<StagedExecutable> staged;
  std::set<std::string> seen;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = api.read_next_header(ar.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) refuse(gzip.reason(api, ar.get(), "arquivo danificado: "));
    std::string name = checked_name(api, entry, settings);
    if (!seen.insert(name).second) refuse("'" + name + "' aparece duas vezes");
    TempFile file = [&] {
      try {
        return TempFile(settings.install_dir, name + std::string(kStagedSuffix));
      } catch (const std::system_error& e) {
        throw UpdateError("Instalação da atualização falhou: " + std::string(e.what()));
      }
    }();
    write_entry(api, ar.get(), gzip, file, name, settings.max_executable_bytes);
    staged.push_back({std::move(file), settings.install_dir + "/" + name});
  }
  gzip.finish();
  if (staged.empty()) refuse("não contém nenhum executável");
  return staged;
}

}  // namespace kalvo::updater
