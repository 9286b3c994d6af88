#include "updater/shared_library.hpp"

#include <dlfcn.h>

#include "updater/update_error.hpp"

namespace kalvo::updater {
namespace {

std::string loader_reason() {
  const char* reason = dlerror();
  return reason ? reason : "motivo desconhecido";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname, const std::string& failure)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), soname_(soname), failure_(failure) {
  if (!handle_)
    throw UpdateError(failure_ + "a biblioteca " + soname_ + " não se carrega (" + loader_reason() +
                      ")");
}

void* SharedLibrary::address(const char* name) const {
  dlerror();
  void* found = dlsym(handle_, name);
  if (!found)
    throw UpdateError(failure_ + "a biblioteca " + soname_ + " não tem " + name + " (" +
                      loader_reason() + ")");
  return found;
}

}  // namespace kalvo::updater
