#pragma once

#include <string>

namespace kalvo::updater {

// A system library opened at run time by its soname, so that a process that never checks for
// updates does not load it (nor the libraries it pulls in). The library stays loaded for the
// life of the process: the libraries opened so keep process-wide state of their own.
class SharedLibrary {
 public:
  // Throws UpdateError naming the library and the loader's reason; `failure` starts the text.
  SharedLibrary(const char* soname, const std::string& failure);

  // The function `name` of the library, as the type of its declaration in the library's header
  // (Fn is e.g. decltype(&curl_easy_init)). Throws UpdateError when the library lacks it.
  template <typename Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(address(name));
  }

 private:
  void* address(const char* name) const;

  void* handle_;
  std::string soname_;
  std::string failure_;
};

}  // namespace kalvo::updater
