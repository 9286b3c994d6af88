#include "updater/package.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>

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

void write_entry(const ArchiveApi& api, archive* ar, TempFile& file, const std::string& name,
                 uint64_t max_bytes) {
  uint64_t total = 0;
  char buf[1 << 16];
  for (;;) {
    la_ssize_t n = api.read_data(ar, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) refuse("'" + name + "' não se lê: " + api.error_string(ar));
    total += uint64_t(n);
    if (total > max_bytes)
      refuse("'" + name + "' tem mais de " + std::to_string(max_bytes) + " bytes");
    for (la_ssize_t off = 0; off < n;) {
      ssize_t w = ::write(file.fd(), buf + off, size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        throw UpdateError("Instalação da atualização falhou: " + TempFile::errno_text(errno));
      off += w;
    }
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
  std::unique_ptr<archive, decltype(&archive_read_free)> ar(api.read_new(), api.read_free);
  if (!ar) refuse("libarchive não inicia");
  api.read_support_filter_gzip(ar.get());
  api.read_support_format_tar(ar.get());
  if (api.read_open_filename(ar.get(), package_path.c_str(), 1 << 16) != ARCHIVE_OK)
    refuse(std::string("não é um tar.gz: ") + api.error_string(ar.get()));

  std::vector<StagedExecutable> staged;
  std::set<std::string> seen;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = api.read_next_header(ar.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) refuse(std::string("arquivo danificado: ") + api.error_string(ar.get()));
    std::string name = checked_name(api, entry, settings);
    if (!seen.insert(name).second) refuse("'" + name + "' aparece duas vezes");
    TempFile file = [&] {
      try {
        return TempFile(settings.install_dir, name + "-new");
      } catch (const std::system_error& e) {
        throw UpdateError("Instalação da atualização falhou: " + std::string(e.what()));
      }
    }();
    write_entry(api, ar.get(), file, name, settings.max_executable_bytes);
    staged.push_back({std::move(file), settings.install_dir + "/" + name});
  }
  if (staged.empty()) refuse("não contém nenhum executável");
  return staged;
}

}  // namespace kalvo::updater
