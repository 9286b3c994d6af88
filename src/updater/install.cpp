#include "updater/install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>

#include "updater/temp_file.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {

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

void replace_executables(std::vector<StagedExecutable>& staged) {
  for (auto& s : staged) {
    if (std::rename(s.file.path().c_str(), s.target.c_str()) != 0)
      throw UpdateError("Instalação da atualização falhou: " + s.target + ": " +
                        TempFile::errno_text(errno));
    s.file.keep();
  }
}

}  // namespace kalvo::updater
