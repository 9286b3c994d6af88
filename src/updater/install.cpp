#include "updater/install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "updater/temp_file.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater {

std::string not_writable_text(const std::string& dir, const std::string& reason) {
  return "Não é possível instalar a atualização em " + dir + " (" + reason +
         "): a aplicação foi instalada pelo gestor de pacotes; atualize-a através dele "
         "(por exemplo, apt)";
}

void ensure_install_dir_writable(const Settings& settings) {
  const std::string& dir = settings.install_dir;
  if (dir.empty())
    throw UpdateError("Instalação da atualização falhou: pasta de instalação desconhecida");
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw UpdateError(not_writable_text(dir, TempFile::errno_text(errno)));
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
